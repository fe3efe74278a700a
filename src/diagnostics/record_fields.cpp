#include "diagnostics/record_fields.h"

namespace diagnostics {

RecordFields::~RecordFields() {
  // An object is freed member by member: freed whole, the library first moves every member
  // to a list of its own, a heap allocation a record.
  if (owns_json_ && json_.is_object()) base::Json::object_t members = std::move(json_.get_ref<base::Json::object_t&>());
}

}  // namespace diagnostics

#include "zyt/records.h"

namespace zyt {

// Until the journal's front doors are linked in, records go nowhere.
RecordSink journal_records() { return RecordSink{}; }

}  // namespace zyt

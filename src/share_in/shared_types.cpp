/*
 * Answers every lookup from one constant table, so the full list and the search by extension can't
 * drift apart.
 */
#include "share_in/shared_types.h"

namespace share_in {
namespace {

constexpr SharedType kSharedTypes[] = {
    {"png", SharedKind::image, "image/png"},
    {"jpg", SharedKind::image, "image/jpeg"},
    {"jpeg", SharedKind::image, "image/jpeg"},
    {"gif", SharedKind::image, "image/gif"},
    {"webp", SharedKind::image, "image/webp"},
    {"heic", SharedKind::image, "image/heic"},
    {"pdf", SharedKind::pdf, "application/pdf"},
    {"txt", SharedKind::text, "text/plain"},
    {"md", SharedKind::text, "text/markdown"},
    {"markdown", SharedKind::text, "text/markdown"},
    {"csv", SharedKind::text, "text/csv"},
    {"json", SharedKind::text, "application/json"},
    {"log", SharedKind::text, "text/x-log"},
};

}  // namespace

std::span<const SharedType> shared_types() { return kSharedTypes; }

// Scans the rows in order and returns a copy of the match; "png" finds the first row, "PNG" finds
// none.
std::optional<SharedType> find_shared_type(std::string_view extension) {
  for (const SharedType& row : kSharedTypes) {
    if (row.extension == extension) return row;
  }
  return std::nullopt;
}

std::string_view kind_text(SharedKind kind) {
  switch (kind) {
    case SharedKind::image: return "image";
    case SharedKind::pdf: return "pdf";
    case SharedKind::text: return "text";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer, which then
  // passes for text.
  return "text";
}

}  // namespace share_in

#pragma once
// The one list of file kinds that may be shared to the program: arrival accepts only
// these extensions and the file association offers the program for exactly these.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace share_in {

enum class SharedKind : std::uint8_t { image = 0, pdf = 1, text = 2 };

struct SharedType {
  std::string_view extension;  // lower-case ASCII, without the dot
  SharedKind kind;
  std::string_view mime_type;  // how freedesktop desktops name the type
};

// The 13 rows in their fixed order: png, jpg, jpeg, gif, webp, heic, pdf, txt, md,
// markdown, csv, json, log.
std::span<const SharedType> shared_types();

// The row of an extension already lower-cased; exact comparison.
std::optional<SharedType> find_shared_type(std::string_view extension);

// "image", "pdf" or "text".
std::string_view kind_text(SharedKind kind);

}  // namespace share_in

// The image plugin: images made from pixels, PNG bytes or a PNG file, held as resources
// of the window whose page made them.
#include <fstream>
#include <iterator>

#include "framework/builtin_plugins.h"
#include "framework/builtin_state.h"
#include "framework/core.h"
#include "framework/image_decode.h"

namespace framework {
namespace {

// The largest PNG file read from a path.
constexpr std::uintmax_t kMaxImageFileBytes = 32u * 1024 * 1024;

// A byte list: a JSON list of numbers 0..255, or the raw bytes of a bytes payload.
base::Result<std::vector<std::uint8_t>> bytes_arg(const CommandArgs& args, const std::string& key) {
  // An empty list is accepted here, since judging the length is left to the caller. An explicit
  // null matches neither form and fails like an absent member.
  auto found = args.object.find(key);
  if (found != args.object.end()) {
    if (found->is_binary()) return std::vector<std::uint8_t>(found->get_binary().begin(), found->get_binary().end());
    if (found->is_array()) {
      std::vector<std::uint8_t> bytes;
      bytes.reserve(found->size());
      bool all_bytes = true;
      for (const auto& each : *found) {
        // Only numbers stored as unsigned pass: 0 and 255 do, while 256, -1 and 1.0 do not. One
        // bad entry ends the loop and leads to the common failure below.
        if (!each.is_number_unsigned() || each.get<std::uint64_t>() > 255) {
          all_bytes = false;
          break;
        }
        bytes.push_back(static_cast<std::uint8_t>(each.get<std::uint64_t>()));
      }
      if (all_bytes) return bytes;
    }
  }
  return base::fail(invalid_arg_text(args, key, "expected a list of bytes"));
}

// Files a finished image under the calling window and answers its new resource id. The pixels are
// moved into a shared, constant image before the lock is taken, so later readers can share them
// without copying.
base::Result<base::Json> keep_image(Invoke& call, port::Image image) {
  auto shared = std::make_shared<const port::Image>(std::move(image));
  BuiltinState& state = builtin_state(call.app);
  // Held across both the window check and the filing, so a clean-up that takes this lock can't
  // slip in between and leave an image filed under a closed window.
  std::lock_guard<std::mutex> lock(state.mutex);
  // A window that closed meanwhile keeps nothing (its resources are gone already).
  if (!native_window(*call.app.core, call.window_label)) return base::fail("window not found: " + call.window_label);
  return base::Json(add_resource_locked(state, call.window_label, Resource{shared, nullptr, nullptr}));
}

// Looks only among the calling window's own resources, so an id held by another window is unknown
// here.
base::Result<std::shared_ptr<const port::Image>> image_of(Invoke& call, const CommandArgs& args) {
  auto rid = rid_arg(args, "rid");
  if (!rid) return base::fail(rid.error());
  BuiltinState& state = builtin_state(call.app);
  std::lock_guard<std::mutex> lock(state.mutex);
  auto found = find_resource_locked(state, call.window_label, *rid);
  if (!found) return base::fail(found.error());
  // Menus and trays share the same id space, so a valid id may well belong to one of them; its
  // image pointer is then null.
  if (!(*found)->image) return base::fail("resource " + std::to_string(*rid) + " is not an image");
  // The caller gets shared ownership, so the pixels outlive the lock and even the removal of the
  // resource while they are being read.
  return (*found)->image;
}

base::Result<base::Json> new_image(Invoke& call, const CommandArgs& args) {
  auto width = whole_arg(args, "width", 1, kMaxImageSide);
  if (!width) return base::fail(width.error());
  auto height = whole_arg(args, "height", 1, kMaxImageSide);
  if (!height) return base::fail(height.error());
  auto rgba = bytes_arg(args, "rgba");
  if (!rgba) return base::fail(rgba.error());
  // Four bytes a pixel: 2x3 takes 24. Both sides are already limited to 4096, so the product stays
  // at or below 64 MiB.
  std::size_t expected = static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) * 4;
  // The match must be exact, so that a stored image's buffer always agrees with its width and
  // height.
  if (rgba->size() != expected) {
    return base::fail("an image of " + std::to_string(*width) + "x" + std::to_string(*height) + " pixels takes " +
                      std::to_string(expected) + " bytes of RGBA, not " + std::to_string(rgba->size()));
  }
  return keep_image(call, port::Image{std::move(*rgba), static_cast<std::uint32_t>(*width),
                                      static_cast<std::uint32_t>(*height)});
}

base::Result<base::Json> image_from_bytes(Invoke& call, const CommandArgs& args) {
  auto bytes = bytes_arg(args, "bytes");
  if (!bytes) return base::fail(bytes.error());
  // The view only borrows the bytes, which live until this function ends; the decoded image has a
  // buffer of its own.
  auto image = decode_png(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!image) return base::fail(image.error());
  return keep_image(call, std::move(*image));
}

base::Result<base::Json> image_from_path(Invoke& call, const CommandArgs& args) {
  auto path = text_arg(args, "path");
  if (!path) return base::fail(path.error());
  std::error_code error;
  // The overload with an error code turns a missing or unreadable file into a failure text instead
  // of an exception.
  auto size = std::filesystem::file_size(*path, error);
  if (error) return base::fail("can't read the image file `" + *path + "`: " + error.message());
  // Tested before anything is read, so an oversized file is never loaded. A file of exactly 32 MiB
  // still passes.
  if (size > kMaxImageFileBytes) return base::fail("the image file `" + *path + "` is larger than 32 MiB");
  std::ifstream file(*path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that could not be opened leaves the stream's fail bit set and is reported here, rather
  // than as a bad PNG because its content came out empty.
  if (!file.good() && !file.eof()) return base::fail("can't read the image file `" + *path + "`");
  auto image = decode_png(bytes);
  if (!image) return base::fail(image.error());
  return keep_image(call, std::move(*image));
}

}  // namespace

// Each command is entered with on_ui false and never_blocks left at its default of false, so these
// run on an IPC worker.
Plugin image_plugin() {
  std::map<std::string, BuiltinCommand> table;
  // Decoding and reading files stay off the UI thread; the state has its own lock.
  table["new"] = {false, new_image};
  table["from_bytes"] = {false, image_from_bytes};
  table["from_path"] = {false, image_from_path};
  table["rgba"] = {false, [](Invoke& call, const CommandArgs& args) -> base::Result<base::Json> {
                     auto image = image_of(call, args);
                     if (!image) return base::fail(image.error());
                     // The byte vector becomes a JSON list of numbers, the form that "new" accepts
                     // as rgba; a 1x1 image answers four of them. The conversion copies the pixels
                     // after image_of has released the lock.
                     return base::Json((*image)->rgba);
                   }};
  table["size"] = {false, [](Invoke& call, const CommandArgs& args) -> base::Result<base::Json> {
                     auto image = image_of(call, args);
                     if (!image) return base::fail(image.error());
                     return base::Json{{"width", (*image)->width}, {"height", (*image)->height}};
                   }};
  return builtin_plugin("image", std::move(table));
}

}  // namespace framework

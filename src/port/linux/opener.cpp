// Handing URLs and files to the desktop through GIO and the file manager's D-Bus
// interface. Nothing here goes through a shell.
#include <gio/gio.h>

#include <system_error>

#include "port/opener.h"

namespace port {
namespace {

inline constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
inline constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
inline constexpr int kFileManagerTimeoutMs = 5000;

// A URL starts with a scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
// Anything else (a path, an option-like text) is not opened.
bool has_scheme(const std::string& url) {
  std::size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  if (!g_ascii_isalpha(url[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = url[i];
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

base::Result<void> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return base::ok();
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return base::fail("cannot open " + uri + ": " + text);
}

std::string file_uri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return {};
  std::string copy(uri);
  g_free(uri);
  return copy;
}

// Asks the file manager to show the item selected; false when none answers.
bool show_item(const std::string& uri) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const gchar* items[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(bus, kFileManagerName, kFileManagerPath, kFileManagerName,
                                                "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr,
                                                nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

base::Result<void> open_url(const std::string& url) {
  if (!has_scheme(url)) return base::fail("not a URL: " + url);
  return launch_default(url);
}

base::Result<void> reveal_in_folder(const std::filesystem::path& path) {
  if (!path.is_absolute()) return base::fail("not an absolute path: " + path.string());
  std::string item = file_uri(path);
  if (item.empty()) return base::fail("cannot name the file: " + path.string());
  if (show_item(item)) return base::ok();
  // Without a file manager service, the folder alone is opened.
  std::string folder = file_uri(path.parent_path());
  if (folder.empty()) return base::fail("cannot name the folder of " + path.string());
  return launch_default(folder);
}

base::Result<void> open_folder(const std::filesystem::path& path) {
  if (!path.is_absolute()) return base::fail("not an absolute path: " + path.string());
  std::string uri = file_uri(path);
  if (uri.empty()) return base::fail("cannot name the folder: " + path.string());
  std::error_code error;
  auto status = std::filesystem::symlink_status(path, error);
  if (!error && std::filesystem::is_directory(status) && show_item(uri)) return base::ok();
  // Without a file manager service the folder itself is opened, never the one above it.
  return launch_default(uri);
}

}  // namespace port

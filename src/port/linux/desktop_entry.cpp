/*
 * Makes the program a handler of link schemes and file types by writing desktop entries in the
 * data folder's "applications" and, for schemes, editing mimeapps.list in the config folder. Each
 * scheme operation starts with registration_of, which checks the names and derives the paths, the
 * command and the MIME type before a file is touched. Settings are read into a GKeyFile, their
 * lists changed in memory and the whole text written back through write_file. The command passes
 * two layers of escaping, first exec_command's quoting and then escape_entry_value, and comparing
 * a stored command undoes only the second.
 */
#include "port/linux/desktop_entry.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "base/files.h"
#include "port/known_folders.h"
#include "port/link_scheme.h"

namespace port::linux_port {
namespace {

inline constexpr const char* kEntryGroup = "Desktop Entry";
inline constexpr const char* kDefaultsGroup = "Default Applications";
inline constexpr const char* kAddedGroup = "Added Associations";
inline constexpr const char* kSchemeTypePrefix = "x-scheme-handler/";
inline constexpr std::size_t kMaxSettingsFile = 4 * 1024 * 1024;

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// App ids name files: letters, digits, ".", "-" and "_" only, not starting with ".".
bool acceptable_app_id(const std::string& app_id) {
  // The longest id makes a file name of 212 bytes once ".desktop" and write_file's ".tmp" are
  // added, under the usual limit of 255. Without a slash in it, an id cannot lead out of the
  // folder.
  if (app_id.empty() || app_id.size() > 200 || app_id[0] == '.') return false;
  return std::all_of(app_id.begin(), app_id.end(), [](char c) {
    return g_ascii_isalnum(c) || c == '.' || c == '-' || c == '_';
  });
}

// Capitals are refused, not folded: "web+app" passes, "Web" and "1a" do not. The allowed
// characters leave out "=" and ";", so the resulting type can serve both as a key and as a list
// item in the settings files.
bool acceptable_scheme(const std::string& scheme) {
  if (scheme.empty() || scheme.size() > 64 || !g_ascii_islower(scheme[0])) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return g_ascii_islower(c) || g_ascii_isdigit(c) || c == '+' || c == '-' || c == '.';
  });
}

// Reads a settings file; a missing one is empty, an unreadable or broken one an error,
// so that nobody's settings are overwritten with less.
base::Result<KeyFile> read_key_file(const std::filesystem::path& path) {
  KeyFile file(g_key_file_new());
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return file;
  auto text = base::read_file(path, kMaxSettingsFile);
  if (!text) return base::fail("cannot read " + path.string() + ": " + text.error());
  // Without these flags, writing the file back would lose the user's comments and the translations
  // for other languages.
  if (!g_key_file_load_from_data(file.get(), text->data(), text->size(),
                                 static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                 nullptr)) {
    return base::fail("cannot understand " + path.string());
  }
  return file;
}

base::Result<void> write_file(const std::filesystem::path& path, const std::string& text) {
  // Registration runs at every start, on the UI thread: a file that already says this is
  // left alone, sparing the replace its two disk syncs.
  if (auto held = base::read_file(path, text.size() + 1); held && *held == text) return base::ok();
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return base::fail("cannot create " + path.parent_path().string() + ": " + error.message());
  // Appending to the full path keeps the temporary file in the target's own folder, and so on the
  // same file system: mimeapps.list goes through mimeapps.list.tmp.
  std::filesystem::path temp = path;
  temp += ".tmp";
  auto written = base::replace_file(path, temp, text);
  if (!written) return base::fail("cannot write " + path.string() + ": " + written.error());
  return base::ok();
}

base::Result<void> write_key_file(const std::filesystem::path& path, GKeyFile* file) {
  gsize size = 0;
  gchar* data = g_key_file_to_data(file, &size, nullptr);
  std::string text(data ? data : "", size);
  g_free(data);
  return write_file(path, text);
}

// A missing group or key gives an empty list, and empty items are dropped: "a.desktop;;b.desktop;"
// gives two items.
std::vector<std::string> string_list(GKeyFile* file, const char* group, const std::string& key) {
  std::vector<std::string> list;
  gsize count = 0;
  gchar** values = g_key_file_get_string_list(file, group, key.c_str(), &count, nullptr);
  for (gsize i = 0; values && i < count; ++i) {
    if (values[i][0] != '\0') list.emplace_back(values[i]);
  }
  g_strfreev(values);
  return list;
}

void set_string_list(GKeyFile* file, const char* group, const std::string& key,
                     const std::vector<std::string>& list) {
  // An emptied list takes its key along, so no key with a blank value stays behind.
  if (list.empty()) {
    g_key_file_remove_key(file, group, key.c_str(), nullptr);
    return;
  }
  // These pointers borrow from `list`; the key file makes its own copy of the strings.
  std::vector<const gchar*> values;
  for (const std::string& value : list) values.push_back(value.c_str());
  g_key_file_set_string_list(file, group, key.c_str(), values.data(), values.size());
}

// Puts `id` first in the list under `key` of `group`; true when the list changed.
bool put_first(GKeyFile* file, const char* group, const std::string& key, const std::string& id) {
  std::vector<std::string> list = string_list(file, group, key);
  if (!list.empty() && list.front() == id) return false;
  // Erasing first avoids a duplicate, and the other handlers keep their order: putting "a.desktop"
  // first in "b.desktop;a.desktop" gives "a.desktop;b.desktop".
  std::erase(list, id);
  list.insert(list.begin(), id);
  set_string_list(file, group, key, list);
  return true;
}

bool take_out(GKeyFile* file, const char* group, const std::string& key, const std::string& id) {
  std::vector<std::string> list = string_list(file, group, key);
  if (std::erase(list, id) == 0) return false;
  set_string_list(file, group, key, list);
  return true;
}

// GLib undoes the key file's escapes here but not the quoting of the command, so the result
// compares directly with what exec_command returns. A missing Exec gives an empty text, which
// cannot match, since a command starts with a quote.
std::string unescaped_exec(GKeyFile* entry) {
  gchar* exec = g_key_file_get_string(entry, kEntryGroup, "Exec", nullptr);
  std::string text = exec ? exec : "";
  g_free(exec);
  return text;
}

// What every operation on one scheme's registration starts from.
struct Registration {
  LinkSchemeFiles files;
  std::string exec;
  std::string type;  // "x-scheme-handler/<scheme>"
};

// All three scheme operations pass these checks, so even a removal needs an absolute executable
// path.
base::Result<Registration> registration_of(const base::Env& env, const std::string& scheme,
                                           const LinkSchemeTarget& target) {
  if (!acceptable_scheme(scheme)) return base::fail("not a link scheme: " + scheme);
  auto files = link_scheme_files(target.app_id, env);
  if (!files) return base::fail(files.error());
  auto exec = exec_command(target.executable);
  if (!exec) return base::fail(exec.error());
  return Registration{*files, *exec, kSchemeTypePrefix + scheme};
}

}  // namespace

// Only works out names and creates nothing. The desktop id is the entry's bare file name, which is
// how mimeapps.list refers to it.
base::Result<LinkSchemeFiles> link_scheme_files(const std::string& app_id, const base::Env& env) {
  if (!acceptable_app_id(app_id)) return base::fail("not an application id: " + app_id);
  auto data = local_data_folder(env);
  auto config = roaming_data_folder(env);
  if (!data || !config) return base::fail("no home folder");
  LinkSchemeFiles files;
  files.desktop_id = app_id + ".desktop";
  files.desktop_entry = *data / "applications" / files.desktop_id;
  files.mime_apps = *config / "mimeapps.list";
  return files;
}

// For the path /opt/a$b 50%/run and the field code %f the result is "/opt/a\$b 50%%/run" %f, with
// the quotes part of it. The field code stays outside the quotes because the desktop entry format
// does not allow one inside a quoted argument.
base::Result<std::string> exec_command(const std::filesystem::path& program, std::string_view field_code) {
  const std::string text = program.string();
  if (!program.is_absolute()) return base::fail("not an absolute program path: " + text);
  std::string quoted = "\"";
  for (char c : text) {
    // The cast matters where char is signed: bytes of UTF-8 letters would otherwise be negative
    // and be taken for control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return base::fail("the program path holds a control character");
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A literal percent sign is doubled so it is not read as a field code.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += "\" ";
  quoted += field_code;
  return quoted;
}

// The key file's own layer of escaping. Applied to a command it doubles the backslashes already
// there, so \$ is stored as \\$.
std::string escape_entry_value(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ':
        // Readers skip blanks after the "=", so only a leading space needs the escape: " a b"
        // becomes "\sa b".
        out += i == 0 ? "\\s" : " ";
        break;
      default:
        // Control characters without an escape above are dropped silently.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
    }
  }
  return out;
}

// Gives a complete entry, so whatever an older file held is lost unless the caller passes it in.
// NoDisplay keeps the entry out of menus while it can still open links and files.
std::string desktop_entry_text(const std::string& display_name, const std::string& exec,
                               const std::vector<std::string>& mime_types) {
  std::string types;
  for (const std::string& type : mime_types) types += escape_entry_value(type) + ";";
  return std::string("[Desktop Entry]\n") +
         "Type=Application\n"
         "Name=" + escape_entry_value(display_name) + "\n"
         "Exec=" + escape_entry_value(exec) + "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=" + types + "\n";
}

base::Result<void> register_link_scheme_for(const base::Env& env, const std::string& scheme,
                                            const LinkSchemeTarget& target) {
  auto registration = registration_of(env, scheme, target);
  if (!registration) return base::fail(registration.error());
  const auto& [files, exec, type] = *registration;

  // Schemes registered before stay in the entry.
  std::vector<std::string> types;
  // A broken entry does not stop registration, because the entry is written anew anyway; it then
  // starts with no earlier types. mimeapps.list below also holds other programs' choices, so there
  // a read failure ends the call.
  if (auto existing = read_key_file(files.desktop_entry); existing) {
    types = string_list(existing->get(), kEntryGroup, "MimeType");
  }
  if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  // Written before mimeapps.list, so that the list does not come to name an entry that could not
  // be written.
  auto entry = write_file(files.desktop_entry, desktop_entry_text(target.display_name, exec, types));
  if (!entry) return entry;

  auto mime_apps = read_key_file(files.mime_apps);
  if (!mime_apps) return base::fail(mime_apps.error());
  bool changed = put_first(mime_apps->get(), kDefaultsGroup, type, files.desktop_id);
  // The call stands left of the "||" so that it runs even when the first group has changed;
  // swapped round, it would be skipped.
  changed = put_first(mime_apps->get(), kAddedGroup, type, files.desktop_id) || changed;
  if (!changed) return base::ok();
  return write_key_file(files.mime_apps, mime_apps->get());
}

base::Result<bool> is_link_scheme_registered_for(const base::Env& env, const std::string& scheme,
                                                 const LinkSchemeTarget& target) {
  auto registration = registration_of(env, scheme, target);
  if (!registration) return base::fail(registration.error());
  const auto& [files, exec, type] = *registration;

  std::error_code error;
  if (!std::filesystem::exists(files.desktop_entry, error)) return false;
  auto entry = read_key_file(files.desktop_entry);
  // Settings that cannot be read count as "not registered"; an error comes only from
  // registration_of.
  if (!entry) return false;
  // A program that has moved, say from /opt/a to /opt/b, no longer matches and has to register
  // again.
  if (unescaped_exec(entry->get()) != exec) return false;
  std::vector<std::string> types = string_list(entry->get(), kEntryGroup, "MimeType");
  if (std::find(types.begin(), types.end(), type) == types.end()) return false;

  auto mime_apps = read_key_file(files.mime_apps);
  if (!mime_apps) return false;
  // Only first place among the defaults counts; the added associations are not looked at.
  std::vector<std::string> defaults = string_list(mime_apps->get(), kDefaultsGroup, type);
  return !defaults.empty() && defaults.front() == files.desktop_id;
}

base::Result<void> unregister_link_scheme_for(const base::Env& env, const std::string& scheme,
                                              const LinkSchemeTarget& target) {
  auto registration = registration_of(env, scheme, target);
  if (!registration) return base::fail(registration.error());
  const auto& [files, exec, type] = *registration;

  std::error_code error;
  if (std::filesystem::exists(files.desktop_entry, error)) {
    auto entry = read_key_file(files.desktop_entry);
    if (!entry) return base::fail(entry.error());
    std::vector<std::string> types = string_list(entry->get(), kEntryGroup, "MimeType");
    if (std::erase(types, type) > 0) {
      // The entry goes with its last scheme; until then it stays, with the remaining types.
      if (types.empty()) {
        std::filesystem::remove(files.desktop_entry, error);
        if (error) return base::fail("cannot remove " + files.desktop_entry.string() + ": " + error.message());
      } else {
        set_string_list(entry->get(), kEntryGroup, "MimeType", types);
        auto written = write_key_file(files.desktop_entry, entry->get());
        if (!written) return written;
      }
    }
  }

  // Reached even when the entry is gone or did not list the type, so a removal that failed halfway
  // can be finished by calling again.
  if (!std::filesystem::exists(files.mime_apps, error)) return base::ok();
  auto mime_apps = read_key_file(files.mime_apps);
  if (!mime_apps) return base::fail(mime_apps.error());
  bool changed = take_out(mime_apps->get(), kDefaultsGroup, type, files.desktop_id);
  changed = take_out(mime_apps->get(), kAddedGroup, type, files.desktop_id) || changed;
  if (!changed) return base::ok();
  return write_key_file(files.mime_apps, mime_apps->get());
}

base::Result<std::filesystem::path> file_association_entry(const std::string& id, const base::Env& env) {
  if (!acceptable_app_id(id)) return base::fail("not an application id: " + id);
  auto data = local_data_folder(env);
  if (!data) return base::fail("no home folder");
  return *data / "applications" / (id + ".desktop");
}

// Leaves mimeapps.list alone: the program is offered for these types but not made their default.
// The entry is replaced whole, so `mime_types` must be the full list. The id must differ from a
// link scheme's app id, since both name files in the same folder and one entry would overwrite the
// other.
base::Result<void> register_file_association_for(const base::Env& env, const FileAssociation& association) {
  auto entry = file_association_entry(association.id, env);
  if (!entry) return base::fail(entry.error());
  auto exec = exec_command(association.executable, "%f");
  if (!exec) return base::fail(exec.error());
  return write_file(*entry, desktop_entry_text(association.verb_caption, *exec, association.mime_types));
}

}  // namespace port::linux_port

namespace port {

// This and the two functions below only supply the process's environment; the "_for" forms take it
// as an argument and so can work on other folders.
base::Result<void> register_link_scheme(const std::string& scheme, const LinkSchemeTarget& target) {
  return linux_port::register_link_scheme_for(base::process_env(), scheme, target);
}

base::Result<bool> is_link_scheme_registered(const std::string& scheme, const LinkSchemeTarget& target) {
  return linux_port::is_link_scheme_registered_for(base::process_env(), scheme, target);
}

base::Result<void> unregister_link_scheme(const std::string& scheme, const LinkSchemeTarget& target) {
  return linux_port::unregister_link_scheme_for(base::process_env(), scheme, target);
}

}  // namespace port

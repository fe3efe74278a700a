// The path plugin: the known folders of the desktop and of this application, and the
// operations on path texts (path_rules.h).
#include <array>

#include "framework/builtin_plugins.h"
#include "framework/path_rules.h"
#include "framework/paths.h"
#include "port/known_folders.h"
#include "port/program.h"

namespace framework {
namespace {

using Folder = std::optional<std::filesystem::path>;

// An absent folder stays absent instead of turning into a relative path made of the name alone.
Folder under(const Folder& folder, const std::string& name) {
  if (!folder) return std::nullopt;
  return *folder / name;
}

// One row of the table below: the name a page sends and the function that finds the folder. The
// lookup runs at each request, so nothing found is kept between calls.
struct KnownFolder {
  const char* name;
  // A plain function pointer, which lets the table be constexpr; a lambda placed there must
  // capture nothing and take what it needs from the app.
  Folder (*find)(const App& app);
};

// The identifier is the last part of the AppData and AppCache folders, which keeps them apart from
// those of other applications.
const std::string& id_of(const App& app) { return app_info(app).identifier; }
const base::Env& env_of(const App& app) { return app_env(app); }

// The folders a page may ask for, by the names webview frameworks give them.
constexpr std::array<KnownFolder, 23> kKnownFolders{{
    {"Audio", [](const App& a) { return port::user_folder(port::UserFolder::music, env_of(a)); }},
    {"Cache", [](const App& a) { return port::cache_folder(env_of(a)); }},
    {"Config", [](const App& a) { return port::roaming_data_folder(env_of(a)); }},
    {"Data", [](const App& a) { return port::local_data_folder(env_of(a)); }},
    {"LocalData", [](const App& a) { return port::local_data_folder(env_of(a)); }},
    {"Document", [](const App& a) { return port::user_folder(port::UserFolder::documents, env_of(a)); }},
    {"Download", [](const App& a) { return port::user_folder(port::UserFolder::downloads, env_of(a)); }},
    {"Picture", [](const App& a) { return port::user_folder(port::UserFolder::pictures, env_of(a)); }},
    {"Public", [](const App& a) { return port::user_folder(port::UserFolder::public_share, env_of(a)); }},
    {"Video", [](const App& a) { return port::user_folder(port::UserFolder::videos, env_of(a)); }},
    {"Resource", [](const App&) -> Folder {
       // A failure here becomes an absent folder, so the page gets the general "has no Resource
       // folder" answer and not the cause.
       auto folder = resource_folder();
       if (!folder) return std::nullopt;
       return *folder;
     }},
    {"Temp", [](const App& a) -> Folder { return port::temporary_folder(env_of(a)); }},
    {"AppConfig", [](const App& a) { return app_roaming_data_folder(a); }},
    {"AppData", [](const App& a) { return under(port::local_data_folder(env_of(a)), id_of(a)); }},
    {"AppLocalData", [](const App& a) { return app_local_data_folder(a); }},
    {"AppCache", [](const App& a) { return under(port::cache_folder(env_of(a)), id_of(a)); }},
    {"AppLog", [](const App& a) { return under(app_local_data_folder(a), "logs"); }},
    {"Desktop", [](const App& a) { return port::user_folder(port::UserFolder::desktop, env_of(a)); }},
    {"Executable", [](const App& a) { return port::user_programs_folder(env_of(a)); }},
    {"Font", [](const App& a) { return port::user_fonts_folder(env_of(a)); }},
    {"Home", [](const App& a) { return port::profile_folder(env_of(a)); }},
    {"Runtime", [](const App& a) { return port::runtime_folder(env_of(a)); }},
    {"Template", [](const App& a) { return port::user_folder(port::UserFolder::templates, env_of(a)); }},
}};

base::Result<base::Json> resolve_directory(Invoke& call, const CommandArgs& args) {
  auto directory = text_arg(args, "directory");
  if (!directory) return base::fail(directory.error());
  // Two layers: the outer one fails on a bad argument, the inner one is empty when no path was
  // given. Both must be checked before the text is read.
  auto path = optional_text_arg(args, "path");
  if (!path) return base::fail(path.error());
  // Without this refusal join_paths would quietly move the path under the folder: "/home/u" and
  // "/etc" would give "/home/u/etc".
  if (*path && is_absolute_path(**path)) {
    return base::fail("the path `" + **path + "` must be relative to the folder it is resolved in");
  }
  for (const auto& known : kKnownFolders) {
    // Names are compared exactly, including case, so "desktop" does not find "Desktop".
    if (*directory != known.name) continue;
    Folder folder = known.find(call.app);
    // A known name without a folder on this system gets its own message, apart from the one for an
    // unknown name after the loop.
    if (!folder) return base::fail("this desktop has no " + *directory + " folder");
    std::string text = folder->string();
    // Only a non-empty path goes through join_paths, which also normalizes; otherwise the folder's
    // text is returned as it was found.
    if (*path && !(*path)->empty()) text = join_paths({text, **path});
    return base::Json(text);
  }
  return base::fail("unknown folder `" + *directory + "`");
}

// Wraps a function that needs nothing but its arguments, dropping the Invoke. The function is
// captured by copy, since the command outlives this call. It also sets the last field to true,
// which the two entries written out in path_plugin leave at its default.
BuiltinCommand pure(std::function<base::Result<base::Json>(const CommandArgs&)> run) {
  return {false, [run](Invoke&, const CommandArgs& args) { return run(args); }, true};
}

// Turns a text result into a JSON one, passing the error on unchanged, for the rules that can
// refuse a path.
base::Result<base::Json> text_reply(const base::Result<std::string>& text) {
  if (!text) return base::fail(text.error());
  return base::Json(*text);
}

}  // namespace

// Fills a table from command name to handler and moves it into the plugin. The handlers share one
// pattern: read each argument, return its error at once if it is bad, and only then apply the rule
// to the text.
Plugin path_plugin() {
  std::map<std::string, BuiltinCommand> table;
  // Not wrapped in pure, because the handler needs the app behind the call to find its folders.
  table["resolve_directory"] = {false, resolve_directory};
  // Also outside pure: the answer depends on the current directory, not just on the arguments. In
  // "/w" the parts "a" and "../b" give "/w/b".
  table["resolve"] = {false, [](Invoke&, const CommandArgs& args) -> base::Result<base::Json> {
                        auto parts = text_list_arg(args, "paths");
                        if (!parts) return base::fail(parts.error());
                        // Read on every call, even when a part is absolute and the folder goes
                        // unused, so a failure here fails the command in that case too.
                        auto current = port::current_directory();
                        if (!current) return base::fail(current.error());
                        return base::Json(resolve_paths(*parts, current->string()));
                      }};
  table["normalize"] = pure([](const CommandArgs& args) -> base::Result<base::Json> {
    auto path = text_arg(args, "path");
    if (!path) return base::fail(path.error());
    return base::Json(normalize_path(*path));
  });
  // Unlike resolve, this does not consult the current directory: "a", "" and "../b" give "b", and
  // an empty list gives ".".
  table["join"] = pure([](const CommandArgs& args) -> base::Result<base::Json> {
    auto parts = text_list_arg(args, "paths");
    if (!parts) return base::fail(parts.error());
    return base::Json(join_paths(*parts));
  });
  // A trailing slash does not count as a part, so "/a/b/" gives "/a".
  table["dirname"] = pure([](const CommandArgs& args) -> base::Result<base::Json> {
    auto path = text_arg(args, "path");
    if (!path) return base::fail(path.error());
    return text_reply(dirname_of(*path));
  });
  // The extension comes without its dot, and only the last one counts: "a.tar.gz" gives "gz".
  table["extname"] = pure([](const CommandArgs& args) -> base::Result<base::Json> {
    auto path = text_arg(args, "path");
    if (!path) return base::fail(path.error());
    return text_reply(extname_of(*path));
  });
  // The optional ext is removed as a plain ending, dot included only if given: "/a/b.txt" gives
  // "b" with ".txt" but "b." with "txt".
  table["basename"] = pure([](const CommandArgs& args) -> base::Result<base::Json> {
    auto path = text_arg(args, "path");
    if (!path) return base::fail(path.error());
    auto ext = optional_text_arg(args, "ext");
    if (!ext) return base::fail(ext.error());
    return text_reply(basename_of(*path, *ext));
  });
  table["is_absolute"] = pure([](const CommandArgs& args) -> base::Result<base::Json> {
    auto path = text_arg(args, "path");
    if (!path) return base::fail(path.error());
    return base::Json(is_absolute_path(*path));
  });
  return builtin_plugin("path", std::move(table));
}

}  // namespace framework

// The framework's built-in plugins, called as the main window's page calls them: through
// the program's real access gate, on the headless desktop.
#include <gtest/gtest.h>
#include <png.h>

#include <set>

#include "access/invoke_gate.h"
#include "access/policy.h"
#include "framework/harness.h"
#include "framework/image_decode.h"
#include "framework/monitors.h"
#include "framework/path_rules.h"
#include "port/known_folders.h"
#include "support/temp_dir.h"

namespace {

using framework_testing::RunningApp;
using framework_testing::window_named;

// Plugin names as they stand between "plugin:" and the bar in a command key. A plugin left out
// here drops out of the comparison of granted and called commands.
const std::set<std::string> kBuiltinPlugins = {"app",       "event", "image",   "menu",  "path",
                                               "resources", "tray",  "webview", "window"};

// The policy's keys of the built-in plugins.
std::set<std::string> granted_builtin_keys() {
  // Kept in a local variable because the loop below walks a container inside it.
  auto policy = access_control::build_access_policy();
  std::set<std::string> keys;
  for (const auto& [key, grants] : policy.value().allowed_commands) {
    auto bar = key.find('|');
    // Cuts the plugin name out of the key: "plugin:" takes 7 characters, so in "plugin:menu|new"
    // the bar is at 11 and substr(7, 4) gives "menu". Keys must have at least 7 characters, or
    // substr throws.
    if (kBuiltinPlugins.count(key.substr(7, bar - 7))) keys.insert(key);
  }
  return keys;
}

// Encodes RGBA pixels as a PNG file in memory with libpng's simplified interface. `rgba` must hold
// 4 * width * height bytes, because a row stride of 0 means rows packed without gaps.
std::string png_bytes(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer nothing is written; the call only reports in `size` how much room the file
  // takes.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::string bytes(size, '\0');
  png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr);
  // The second call sets `size` to the bytes it wrote, so any spare room at the end is cut off.
  bytes.resize(size);
  return bytes;
}

// Turns raw bytes into the list of numbers a page would send. The loop variable is unsigned so
// that high bytes stay positive: a PNG starts with 0x89, which must become 137 and not -119.
base::Json byte_list(const std::string& bytes) {
  base::Json list = base::Json::array();
  for (unsigned char c : bytes) list.push_back(c);
  return list;
}

class BuiltinPlugins : public ::testing::Test {
 protected:
  void SetUp() override { start(true); }

  // With the program's gate only `main` may call; the cases about what a window holds
  // need a second window that may call too.
  void start(bool program_gate) {
    // The old app goes first, since it still uses the desktop that the next line resets.
    running.reset();
    port::headless::reset();
    framework::BuildContext context = framework_testing::context_with({window_named("main"), window_named("other")});
    // A fixed environment keeps the folder lookups inside the temporary home, whatever the machine
    // running the tests has set.
    context.env = base::fixed_env({{"HOME", home.path().string()},
                                   {"XDG_DATA_HOME", (home.path() / "data").string()},
                                   {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                                   {"XDG_CACHE_HOME", (home.path() / "cache").string()}});
    if (program_gate) {
      context.gate = access_control::make_invoke_gate(
          access_control::build_access_authority(port::LocalOriginStyle::scheme_localhost).value());
    } else {
      // Lets every request through, so that "other" can make calls and the answers come from the
      // plugins and not from the gate.
      context.gate = [](const framework::GateRequest&) { return framework::GateDecision{true, "", {}, {}}; };
    }
    running = std::make_unique<RunningApp>(framework::make_builder(), std::move(context));
  }

  // The call's reply: {"ok": bool, "value": ...}.
  base::Json call(const std::string& key, base::Json payload = base::Json::object(), const std::string& from = "main") {
    // Noted before the call and whatever the answer, so a command that is expected to fail counts
    // as called too.
    called.insert(key);
    return running->invoke(from, key, std::move(payload));
  }
  // The value of a call that must succeed.
  base::Json value(const std::string& key, base::Json payload = base::Json::object(), const std::string& from = "main") {
    auto reply = call(key, std::move(payload), from);
    // Not fatal: the test goes on with the error text as the value, and the key in the message
    // tells which call went wrong.
    EXPECT_EQ(reply["ok"], true) << key << ": " << reply["value"];
    return reply["value"];
  }
  std::string failure(const std::string& key, base::Json payload, const std::string& from = "main") {
    auto reply = call(key, std::move(payload), from);
    EXPECT_EQ(reply["ok"], false) << key << " answered " << reply["value"];
    // An answer that isn't a text becomes an empty string, so the caller's comparison fails
    // instead of the conversion throwing.
    return reply["value"].is_string() ? reply["value"].get<std::string>() : "";
  }

  // Declared before `running` because members are destroyed in reverse order: the app ends first,
  // then its home folder goes.
  testing_support::TempDir home;
  std::unique_ptr<RunningApp> running;
  // A set, so a command called many times counts once when compared with the granted keys.
  std::set<std::string> called;
};

// Walks through the commands in one long test because the `called` set must be complete at the
// end. Later parts reuse earlier resources: the image becomes a menu icon and a tray icon, and the
// page's menu becomes the tray's first menu.
TEST_F(BuiltinPlugins, EveryCommandGrantedToTheMainWindowAnswers) {
  using base::Json;
  // app
  EXPECT_EQ(value("plugin:app|name"), "Orvantide");
  EXPECT_EQ(value("plugin:app|version"), "0.1.54");
  EXPECT_EQ(value("plugin:app|identifier"), "com.example.test.desktop");
  EXPECT_TRUE(value("plugin:app|framework_version").is_string());
  // Null is a proper answer here; the call itself must still succeed.
  EXPECT_EQ(value("plugin:app|bundle_type"), nullptr);
  EXPECT_EQ(value("plugin:app|supports_multiple_windows"), true);
  Json app_listener = value("plugin:app|register_listener", {{"event", "app://back"}});
  EXPECT_EQ(value("plugin:app|remove_listener", {{"event", "app://back"}, {"id", app_listener}}), nullptr);

  // event
  Json listener = value("plugin:event|listen", {{"event", "zyt://state"}});
  EXPECT_TRUE(listener.is_number_unsigned());
  // Reaches the pages of both windows, the sender's included, though neither listens for this
  // event.
  EXPECT_EQ(value("plugin:event|emit", {{"event", "page://hello"}, {"payload", {{"n", 1}}}}), nullptr);
  // Sent without a payload, which arrives as an explicit null, and only at "other".
  EXPECT_EQ(value("plugin:event|emit_to", {{"target", "other"}, {"event", "page://only"}}), nullptr);
  EXPECT_EQ(value("plugin:event|unlisten", {{"event", "zyt://state"}, {"id", listener}}), nullptr);
  // Messages reach the pages through the loop, so the records are compared only once it is idle.
  port::headless::wait_until_idle();
  EXPECT_EQ(port::headless::window(running->window("main"))->page_messages,
            std::vector<std::string>{R"({"event":"page://hello","payload":{"n":1}})"});
  EXPECT_EQ(port::headless::window(running->window("other"))->page_messages,
            (std::vector<std::string>{R"({"event":"page://hello","payload":{"n":1}})",
                                      R"({"event":"page://only","payload":null})"}));

  // image
  std::vector<std::uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 128};
  Json image = value("plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 1}});
  EXPECT_EQ(value("plugin:image|size", {{"rid", image}}), (Json{{"width", 2}, {"height", 1}}));
  EXPECT_EQ(value("plugin:image|rgba", {{"rid", image}}), Json(pixels));
  Json decoded = value("plugin:image|from_bytes", {{"bytes", byte_list(png_bytes(2, 1, pixels))}});
  EXPECT_EQ(value("plugin:image|rgba", {{"rid", decoded}}), Json(pixels));
  // The string carries the PNG's raw bytes, zero bytes included, so the file matches what
  // from_bytes was given.
  testing_support::write_text(home.path() / "icon.png", png_bytes(2, 1, pixels));
  Json from_file = value("plugin:image|from_path", {{"path", (home.path() / "icon.png").string()}});
  EXPECT_EQ(value("plugin:image|size", {{"rid", from_file}}), (Json{{"width", 2}, {"height", 1}}));

  // menu
  Json menu = value("plugin:menu|new", {{"kind", "Menu"}, {"id", "page-menu"}});
  EXPECT_EQ(menu["id"], "page-menu");
  Json open = value("plugin:menu|new", {{"kind", "MenuItem"}, {"id", "open"}, {"text", "Open"}});
  Json check = value("plugin:menu|new", {{"kind", "Check"}, {"id", "pin"}, {"text", "Pin"}, {"checked", true}});
  Json icon_item = value("plugin:menu|new", {{"kind", "Icon"}, {"id", "pic"}, {"text", "Picture"}, {"icon", image}});
  Json quit = value("plugin:menu|new", {{"kind", "Predefined"}, {"item", "Quit"}});
  Json sub = value("plugin:menu|new", {{"kind", "Submenu"}, {"id", "more"}, {"text", "More"}});
  // Order matters for the checks below. Appending gives [open, quit], prepending then gives [more,
  // open, quit], and the submenu itself gets [pin, pic] through the insert at position 0.
  EXPECT_EQ(value("plugin:menu|append", {{"rid", menu["rid"]}, {"items", {open["rid"], quit["rid"]}}}), nullptr);
  EXPECT_EQ(value("plugin:menu|prepend", {{"rid", menu["rid"]}, {"items", {sub["rid"]}}}), nullptr);
  EXPECT_EQ(value("plugin:menu|insert", {{"rid", sub["rid"]}, {"items", {check["rid"], icon_item["rid"]}}, {"position", 0}}),
            nullptr);
  Json items = value("plugin:menu|items", {{"rid", menu["rid"]}});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (Json{{"rid", sub["rid"]}, {"id", "more"}, {"kind", "Submenu"}}));
  EXPECT_EQ(items[1]["id"], "open");
  EXPECT_EQ(items[2]["kind"], "Predefined");
  // "pin" sits inside the submenu, yet asking the top menu finds it: the search goes down into
  // submenus and answers with the rid the item was created with.
  EXPECT_EQ(value("plugin:menu|get", {{"rid", menu["rid"]}, {"id", "pin"}}),
            (Json{{"rid", check["rid"]}, {"id", "pin"}, {"kind", "Check"}}));
  EXPECT_EQ(value("plugin:menu|text", {{"rid", open["rid"]}}), "Open");
  EXPECT_EQ(value("plugin:menu|set_text", {{"rid", open["rid"]}, {"text", "Open…"}}), nullptr);
  EXPECT_EQ(value("plugin:menu|text", {{"rid", open["rid"]}}), "Open…");
  EXPECT_EQ(value("plugin:menu|is_enabled", {{"rid", open["rid"]}}), true);
  EXPECT_EQ(value("plugin:menu|set_enabled", {{"rid", open["rid"]}, {"enabled", false}}), nullptr);
  EXPECT_EQ(value("plugin:menu|is_enabled", {{"rid", open["rid"]}}), false);
  EXPECT_EQ(value("plugin:menu|is_checked", {{"rid", check["rid"]}}), true);
  EXPECT_EQ(value("plugin:menu|set_checked", {{"rid", check["rid"]}, {"checked", false}}), nullptr);
  EXPECT_EQ(value("plugin:menu|is_checked", {{"rid", check["rid"]}}), false);
  EXPECT_EQ(value("plugin:menu|set_accelerator", {{"rid", open["rid"]}, {"accelerator", "Ctrl+O"}}), nullptr);
  EXPECT_EQ(value("plugin:menu|set_icon", {{"rid", icon_item["rid"]}, {"icon", nullptr}}), nullptr);
  // Position 1 of [pin, pic] is the icon item. The answer describes the item taken out, with the
  // rid it already had, and leaves only "pin" in the submenu.
  Json removed = value("plugin:menu|remove_at", {{"rid", sub["rid"]}, {"position", 1}});
  EXPECT_EQ(removed, (Json{{"rid", icon_item["rid"]}, {"id", "pic"}, {"kind", "Icon"}}));
  EXPECT_EQ(value("plugin:menu|remove", {{"rid", menu["rid"]}, {"item", quit["rid"]}}), nullptr);
  // Three entries less the Quit item leave the submenu and "open".
  EXPECT_EQ(value("plugin:menu|items", {{"rid", menu["rid"]}}).size(), 2u);
  // This and the next call have no visible effect to check on this desktop; what counts is that
  // they are granted and answer null.
  EXPECT_EQ(value("plugin:menu|set_as_help_menu_for_nsapp", {{"rid", sub["rid"]}}), nullptr);
  EXPECT_EQ(value("plugin:menu|set_as_windows_menu_for_nsapp", {{"rid", sub["rid"]}}), nullptr);
  // Gives the calling window a menu of its own. The application menu set two calls later therefore
  // shows up in "other" but not in "main".
  EXPECT_EQ(value("plugin:menu|set_as_window_menu", {{"rid", menu["rid"]}}), nullptr);
  Json fallback = value("plugin:menu|create_default");
  EXPECT_EQ(value("plugin:menu|set_as_app_menu", {{"rid", fallback["rid"]}}), nullptr);
  EXPECT_EQ(value("plugin:menu|popup", {{"rid", menu["rid"]}, {"at", {{"x", 5}, {"y", 6}}}}), nullptr);
  port::headless::wait_until_idle();
  auto main_record = port::headless::window(running->window("main"));
  ASSERT_EQ(main_record->menu_bar.size(), 2u);  // its own menu, not the application's
  EXPECT_EQ(main_record->menu_bar[0].kind, port::MenuEntryKind::submenu);
  EXPECT_EQ(main_record->menu_bar[0].children.at(0).id, "pin");
  // The bar shows the items' current state: created checked, then unchecked above. The same goes
  // for the changed text, accelerator and enabled flag of "open" below.
  EXPECT_FALSE(main_record->menu_bar[0].children.at(0).checked);
  EXPECT_EQ(main_record->menu_bar[1].text, "Open…");
  EXPECT_EQ(main_record->menu_bar[1].accelerator, "Ctrl+O");
  EXPECT_FALSE(main_record->menu_bar[1].enabled);
  EXPECT_EQ(main_record->popups.size(), 1u);
  auto other_record = port::headless::window(running->window("other"));
  ASSERT_EQ(other_record->menu_bar.size(), 2u);
  // "other" never got its own menu, so it shows the default application menu, whose first entry is
  // "File".
  EXPECT_EQ(other_record->menu_bar[0].text, "File");

  // path
  EXPECT_EQ(value("plugin:path|resolve_directory", {{"directory", "AppConfig"}, {"path", "prefs.json"}}),
            (home.path() / "config" / "com.example.test.desktop" / "prefs.json").string());
  // Relative parts are resolved against the current folder, which is /home/user on this desktop
  // and not the HOME set for the test. "a" and ".." cancel out, leaving "b".
  EXPECT_EQ(value("plugin:path|resolve", {{"paths", {"a", "../b"}}}), "/home/user/b");
  // The double slash and "." vanish and "c/.." cancels out, which leaves /a/b.
  EXPECT_EQ(value("plugin:path|normalize", {{"path", "/a//b/./c/.."}}), "/a/b");
  EXPECT_EQ(value("plugin:path|join", {{"paths", {"/a", "b", "c.txt"}}}), "/a/b/c.txt");
  EXPECT_EQ(value("plugin:path|dirname", {{"path", "/a/b/c.txt"}}), "/a/b");
  EXPECT_EQ(value("plugin:path|extname", {{"path", "/a/b/c.txt"}}), "txt");
  // The given ending is stripped with its dot, while extname above answers without the dot.
  EXPECT_EQ(value("plugin:path|basename", {{"path", "/a/b/c.txt"}, {"ext", ".txt"}}), "c");
  EXPECT_EQ(value("plugin:path|is_absolute", {{"path", "a/b"}}), false);

  // tray
  Json tray = value("plugin:tray|new", {{"id", "page-tray"}, {"tooltip", "From the page"}, {"menu", menu["rid"]},
                                        {"icon", image}});
  EXPECT_EQ(tray["id"], "page-tray");
  // Looking the tray up from the window that made it gives the same rid again, so the whole answer
  // equals the first one.
  EXPECT_EQ(value("plugin:tray|get_by_id", {{"id", "page-tray"}}), tray);
  EXPECT_EQ(value("plugin:tray|get_by_id", {{"id", "nobody"}}), nullptr);
  Json rid = tray["rid"];
  EXPECT_EQ(value("plugin:tray|set_icon", {{"rid", rid}, {"icon", decoded}}), nullptr);
  EXPECT_EQ(value("plugin:tray|set_icon_as_template", {{"rid", rid}, {"as_template", true}}), nullptr);
  // The last of three icon calls puts the first image back. Both images have the same pixels, so
  // the check on the icon below holds for either.
  EXPECT_EQ(value("plugin:tray|set_icon_with_as_template", {{"rid", rid}, {"icon", image}, {"as_template", false}}),
            nullptr);
  // Swaps the page's menu for the default one, which is why the tray's first entry is "File" in
  // the check below.
  EXPECT_EQ(value("plugin:tray|set_menu", {{"rid", rid}, {"menu", fallback["rid"]}}), nullptr);
  EXPECT_EQ(value("plugin:tray|set_tooltip", {{"rid", rid}, {"tooltip", "Changed"}}), nullptr);
  EXPECT_EQ(value("plugin:tray|set_title", {{"rid", rid}, {"title", "3"}}), nullptr);
  EXPECT_EQ(value("plugin:tray|set_visible", {{"rid", rid}, {"visible", false}}), nullptr);
  EXPECT_EQ(value("plugin:tray|set_temp_dir_path", {{"rid", rid}, {"path", home.path().string()}}), nullptr);
  EXPECT_EQ(value("plugin:tray|set_show_menu_on_left_click", {{"rid", rid}, {"on_left_click", false}}), nullptr);
  port::headless::wait_until_idle();
  auto trays = port::headless::trays();
  ASSERT_EQ(trays.size(), 1u);
  EXPECT_EQ(trays[0].tooltip, "Changed");
  EXPECT_EQ(trays[0].title, "3");
  EXPECT_FALSE(trays[0].visible);
  EXPECT_FALSE(trays[0].show_menu_on_left_click);
  EXPECT_EQ(trays[0].icon_folder, home.path().string());
  ASSERT_TRUE(trays[0].icon);
  EXPECT_EQ(trays[0].icon->rgba, pixels);
  ASSERT_EQ(trays[0].menu.size(), 2u);
  EXPECT_EQ(trays[0].menu[0].text, "File");
  EXPECT_EQ(value("plugin:tray|remove_by_id", {{"id", "page-tray"}}), nullptr);
  port::headless::wait_until_idle();
  // The desktop keeps a record of a removed tray and only flags it, so the list still has an
  // element to look at.
  EXPECT_TRUE(port::headless::trays()[0].removed);

  // resources
  EXPECT_EQ(value("plugin:resources|close", {{"rid", image}}), nullptr);
  EXPECT_EQ(failure("plugin:image|size", {{"rid", image}}), "no resource with id " + image.dump() + " is open in this window");

  // webview
  EXPECT_EQ(value("plugin:webview|get_all_webviews"),
            (Json{{{"label", "main"}, {"window_label", "main"}}, {{"label", "other"}, {"window_label", "other"}}}));
  EXPECT_EQ(value("plugin:webview|webview_position"), (Json{{"x", 0}, {"y", 0}}));
  EXPECT_EQ(value("plugin:webview|webview_size"), (Json{{"width", 800}, {"height", 600}}));
  // A refusal by the command itself, not by the gate, still shows that the command is granted and
  // reachable.
  EXPECT_EQ(failure("plugin:webview|internal_toggle_devtools", Json::object()),
            "the webview was made without developer tools");

  // window
  EXPECT_EQ(value("plugin:window|get_all_windows"), (Json{"main", "other"}));
  // Without a label the command is about the calling window; with one it is about the window
  // named.
  EXPECT_EQ(value("plugin:window|title"), "main");
  EXPECT_EQ(value("plugin:window|title", {{"label", "other"}}), "other");
  EXPECT_EQ(value("plugin:window|scale_factor"), 1.0);
  EXPECT_EQ(value("plugin:window|inner_position"), (Json{{"x", 0}, {"y", 0}}));
  EXPECT_EQ(value("plugin:window|outer_position"), (Json{{"x", 0}, {"y", 0}}));
  EXPECT_EQ(value("plugin:window|inner_size"), (Json{{"width", 800}, {"height", 600}}));
  EXPECT_EQ(value("plugin:window|outer_size"), (Json{{"width", 800}, {"height", 600}}));
  for (const char* flag : {"is_fullscreen", "is_minimized", "is_maximized", "is_always_on_top"}) {
    EXPECT_EQ(value(std::string("plugin:window|") + flag), false) << flag;
  }
  for (const char* flag : {"is_focused", "is_decorated", "is_resizable", "is_maximizable", "is_minimizable",
                           "is_closable", "is_visible", "is_enabled"}) {
    EXPECT_EQ(value(std::string("plugin:window|") + flag), true) << flag;
  }
  EXPECT_EQ(value("plugin:window|theme"), "light");
  // The only monitor of the headless desktop. Its work area is 40 pixels shorter than the screen,
  // 1040 against 1080, so mixing up the two boxes would be noticed.
  Json screen = {{"name", "headless-0"},
                 {"position", {{"x", 0}, {"y", 0}}},
                 {"size", {{"width", 1920}, {"height", 1080}}},
                 {"work_area", {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1040}}}}},
                 {"scale_factor", 1.0}};
  EXPECT_EQ(value("plugin:window|current_monitor"), screen);
  EXPECT_EQ(value("plugin:window|primary_monitor"), screen);
  // Written with Json::array because braces around a single Json value may be taken as a copy of
  // it and not as a list of one.
  EXPECT_EQ(value("plugin:window|available_monitors"), Json::array({screen}));
  EXPECT_EQ(value("plugin:window|monitor_from_point", {{"x", 100}, {"y", 100}}), screen);
  // x = -5 lies left of the only monitor, and a point on no monitor gives null, not the nearest
  // one.
  EXPECT_EQ(value("plugin:window|monitor_from_point", {{"x", -5}, {"y", 100}}), nullptr);
  EXPECT_EQ(value("plugin:window|cursor_position"), (Json{{"x", 10}, {"y", 20}}));
  EXPECT_EQ(value("plugin:window|activity_name"), nullptr);
  EXPECT_EQ(value("plugin:window|scene_identifier"), nullptr);
  // Must come after the flag loop above, which expects is_maximized to be false; the toggle turns
  // it true.
  EXPECT_EQ(value("plugin:window|internal_toggle_maximize"), nullptr);
  EXPECT_EQ(value("plugin:window|is_maximized"), true);

  // Compares both ways: a newly granted command without a call here fails the test, and so does a
  // call that the policy doesn't grant.
  EXPECT_EQ(called, granted_builtin_keys());
  // The fixed number catches a command that disappears from the policy and from this test
  // together, which the comparison of sets would let pass.
  EXPECT_EQ(called.size(), 92u);
}

TEST_F(BuiltinPlugins, BadInputFailsWithItsTextAndChangesNothing) {
  using base::Json;
  // Replaces the app that SetUp started, because one case needs an image made by "other", which
  // the program's gate wouldn't let call.
  start(false);
  Json image = value("plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  Json menu = value("plugin:menu|new", {{"kind", "Menu"}});
  Json item = value("plugin:menu|new", {{"kind", "MenuItem"}, {"text", "A"}});
  // Created with one item already inside. That count sets the allowed range in the insert case (0
  // to 1) and is checked again at the end.
  Json sub = value("plugin:menu|new", {{"kind", "Submenu"}, {"text", "S"}, {"items", {item["rid"]}}});
  Json closed = value("plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  // Leaves an id that was once valid, so the cases cover closed ids as well as ids that never
  // existed.
  value("plugin:resources|close", {{"rid", closed}});
  Json elsewhere = value("plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}, "other");
  std::string unknown = "no resource with id ";
  // One call from "main" and the exact error text it must give.
  struct Case {
    std::string key;
    Json payload;
    std::string text;
  };
  // Several cases sit right at a limit: 1025 bytes of text against 1024, position 5 in a submenu
  // of one item. The 5000-wide image has no pixel data, so its answer shows that the width is
  // checked before the length. In the append of [item, menu] the first id is good and the second
  // isn't; the whole call must fail, and the check of the empty menu after the loop would show a
  // half-done append. Appending a submenu to itself is refused because it would make a loop.
  const std::vector<Case> cases = {
      {"plugin:window|title", {{"label", 7}}, "invalid args `label` for command `title`: expected a text or null"},
      {"plugin:window|inner_size", {{"label", "Main"}}, "window not found: Main"},
      {"plugin:window|monitor_from_point", {{"x", "1"}, {"y", 2}},
       "invalid args `x` for command `monitor_from_point`: expected a number from -2147483647.0 to 2147483647.0"},
      {"plugin:window|is_visible", Json::array({1}), "invalid args for command `is_visible`: expected an object"},
      {"plugin:event|listen", {{"event", "bad name"}}, "invalid event name: bad name"},
      {"plugin:event|unlisten", {{"event", "zyt://state"}, {"id", 999}}, "no listener 999 for `zyt://state` in this window"},
      {"plugin:event|emit_to", {{"target", "nowhere"}, {"event", "a://b"}}, "window not found: nowhere"},
      {"plugin:event|emit_to", {{"event", "a://b"}}, "invalid args `target` for command `emit_to`: expected a window label"},
      {"plugin:app|remove_listener", {{"event", "a://b"}, {"id", 0}},
       "invalid args `id` for command `remove_listener`: expected a whole number from 1 to 9223372036854775807"},
      {"plugin:image|new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       "an image of 1x1 pixels takes 4 bytes of RGBA, not 3"},
      {"plugin:image|new", {{"rgba", Json::array()}, {"width", 5000}, {"height", 1}},
       "invalid args `width` for command `new`: expected a whole number from 1 to 4096"},
      {"plugin:image|new", {{"rgba", {300, 0, 0, 0}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: expected a list of bytes"},
      {"plugin:image|from_bytes", {{"bytes", {1, 2, 3}}}, "the image is not a PNG file"},
      {"plugin:image|from_path", {{"path", "/nonexistent/icon.png"}},
       "can't read the image file `/nonexistent/icon.png`: No such file or directory"},
      {"plugin:image|size", {{"rid", closed}}, unknown + closed.dump() + " is open in this window"},
      {"plugin:image|size", {{"rid", elsewhere}}, unknown + elsewhere.dump() + " is open in this window"},
      {"plugin:image|size", {{"rid", menu["rid"]}}, "resource " + menu["rid"].dump() + " is not an image"},
      {"plugin:image|size", {{"rid", -1}}, "invalid args `rid` for command `size`: expected a resource id"},
      {"plugin:resources|close", {{"rid", 424242}}, "no resource with id 424242 is open in this window"},
      {"plugin:menu|new", {{"kind", "Button"}},
       "unknown menu kind `Button`; expected Menu, Submenu, MenuItem, Check, Icon or Predefined"},
      {"plugin:menu|new", {{"kind", "Predefined"}, {"item", "Copy"}},
       "unknown predefined menu item `Copy`; expected Separator, Quit, CloseWindow or Hide"},
      {"plugin:menu|append", {{"rid", menu["rid"]}, {"items", {item["rid"], menu["rid"]}}},
       "resource " + menu["rid"].dump() + " is not a menu item or submenu"},
      {"plugin:menu|append", {{"rid", item["rid"]}, {"items", {sub["rid"]}}},
       "resource " + item["rid"].dump() + " is not a menu or submenu"},
      {"plugin:menu|append", {{"rid", sub["rid"]}, {"items", {sub["rid"]}}},
       "resource " + sub["rid"].dump() + " holds the menu it would go into"},
      {"plugin:menu|insert", {{"rid", sub["rid"]}, {"items", {item["rid"]}}, {"position", 5}},
       "invalid args `position` for command `insert`: expected a whole number from 0 to 1"},
      {"plugin:menu|remove_at", {{"rid", menu["rid"]}, {"position", 0}}, "the menu holds no items"},
      {"plugin:menu|is_checked", {{"rid", item["rid"]}}, "resource " + item["rid"].dump() + " is not a check item"},
      {"plugin:menu|text", {{"rid", menu["rid"]}}, "resource " + menu["rid"].dump() + " is not an item with a text"},
      {"plugin:menu|set_text", {{"rid", item["rid"]}, {"text", std::string(1025, 'x')}},
       "invalid args `text` for command `set_text`: expected at most 1024 bytes"},
      {"plugin:menu|set_as_app_menu", {{"rid", sub["rid"]}}, "resource " + sub["rid"].dump() + " is not a menu"},
      {"plugin:menu|popup", {{"rid", menu["rid"]}, {"window", "gone"}}, "window not found: gone"},
      {"plugin:path|resolve_directory", {{"directory", "Nowhere"}}, "unknown folder `Nowhere`"},
      {"plugin:path|resolve_directory", {{"directory", "Document"}}, "this desktop has no Document folder"},
      {"plugin:path|resolve_directory", {{"directory", "AppData"}, {"path", "/etc"}},
       "the path `/etc` must be relative to the folder it is resolved in"},
      {"plugin:path|join", {{"paths", Json::array()}}, "invalid args `paths` for command `join`: expected a list of texts"},
      {"plugin:path|dirname", {{"path", "/"}}, "the path `/` has no parent folder"},
      {"plugin:path|extname", {{"path", "/a/.bashrc"}}, "the path `/a/.bashrc` has no extension"},
      {"plugin:path|basename", {{"path", 3}}, "invalid args `path` for command `basename`: expected a text"},
      {"plugin:tray|new", {{"icon", menu["rid"]}}, "resource " + menu["rid"].dump() + " is not an image"},
      {"plugin:tray|new", {{"temp_dir_path", "/nonexistent"}},
       "invalid args `temp_dir_path` for command `new`: expected an absolute path of an existing folder"},
      {"plugin:tray|set_visible", {{"rid", image}}, "resource " + image.dump() + " is not a tray icon"},
      {"plugin:tray|remove_by_id", {{"id", "nobody"}}, "tray icon not found: nobody"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.key, c.payload), c.text) << c.key << " " << c.payload;

  // Nothing changed: the menu is still empty, the submenu holds its one item, no tray.
  EXPECT_EQ(value("plugin:menu|items", {{"rid", menu["rid"]}}), Json::array());
  EXPECT_EQ(value("plugin:menu|items", {{"rid", sub["rid"]}}).size(), 1u);
  // Some cases fail while making a tray, with a wrong icon or folder; none of them may leave a
  // tray behind.
  EXPECT_TRUE(port::headless::trays().empty());
  // Tray ids are unique.
  EXPECT_EQ(value("plugin:tray|new", {{"id", "one"}})["id"], "one");
  // The failure must come from the id alone: the first call with the same payload succeeded.
  EXPECT_EQ(failure("plugin:tray|new", {{"id", "one"}}), "a tray icon with the id `one` exists already");
}

// Follows resources made by "other": first "main" can't reach them by id, then a tray is held by
// both windows and outlives the one that made it.
TEST_F(BuiltinPlugins, ResourcesBelongToTheirWindowAndGoWithIt) {
  using base::Json;
  start(false);
  Json menu = value("plugin:menu|new", {{"kind", "Menu"}}, "other");
  Json item = value("plugin:menu|new", {{"kind", "MenuItem"}, {"id", "hello"}, {"text", "Hello"}}, "other");
  value("plugin:menu|append", {{"rid", menu["rid"]}, {"items", {item["rid"]}}}, "other");
  Json tray = value("plugin:tray|new", {{"id", "other-tray"}, {"menu", menu["rid"]}}, "other");
  Json listener = value("plugin:event|listen", {{"event", "zyt://state"}}, "other");
  // The main window can't use the other window's ids.
  EXPECT_EQ(failure("plugin:menu|items", {{"rid", menu["rid"]}}),
            "no resource with id " + menu["rid"].dump() + " is open in this window");
  // Listener ids are bound to their window as well, even when the event name matches.
  EXPECT_EQ(failure("plugin:event|unlisten", {{"event", "zyt://state"}, {"id", listener}}),
            "no listener " + listener.dump() + " for `zyt://state` in this window");
  // A pick in the page's tray menu reaches the page that made it.
  port::headless::wait_until_idle();
  auto made = port::headless::trays().at(0);
  // Plays the user's pick. The item sits in a tray and not in a window, so the message must find
  // its way by who made the menu.
  port::headless::choose_tray_item(made.id, "hello");
  port::headless::wait_until_idle();
  EXPECT_EQ(port::headless::window(running->window("other"))->page_messages,
            std::vector<std::string>{R"({"event":"menu://item","payload":{"id":"hello"}})"});

  // The main window finds the tray by its id and gets an id of its own for it.
  Json seen = value("plugin:tray|get_by_id", {{"id", "other-tray"}});
  // Each window has its own id for the same tray, so closing one id gives up only that window's
  // hold.
  EXPECT_NE(seen["rid"], tray["rid"]);
  port::headless::click_close(running->window("other"));
  // The window's record stays readable after the window is gone, which lets the test poll its
  // flag. The wait is needed because the loop handles the close.
  ASSERT_TRUE(port::headless::wait_for([&] { return port::headless::window(running->window("other"))->destroyed; }));
  port::headless::wait_until_idle();
  EXPECT_FALSE(port::headless::trays().at(0).removed);  // the main window still holds it
  // Gives up the last hold on the tray. Its removal goes through the desktop, so the next line
  // waits for it.
  value("plugin:resources|close", {{"rid", seen["rid"]}});
  EXPECT_TRUE(port::headless::wait_for([] { return port::headless::trays().at(0).removed; }));
}

TEST(PathRules, OperationsOnPathTexts) {
  // Failure is marked with "!" because an empty text is a valid result: the parent of "a" is "",
  // while "/" has no parent at all.
  struct Case {
    std::string path;
    std::string normalized;
    std::string dirname;   // "!": fails
    std::string extname;   // "!": fails
    std::string basename;  // "!": fails
  };
  // Normalizing keeps a trailing slash ("a/b/") and leading ".." of a relative path, but drops
  // ".." at the root, so "/../x" becomes "/x". The other operations don't resolve "..":
  // "/a/./b/../c.tar.gz" has the parent "/a/b/..", with only the "." gone. An extension starts at
  // the last dot, giving "gz", and a leading dot as in ".bashrc" starts none.
  for (const auto& c : std::vector<Case>{
           {"", ".", "!", "!", "!"},
           {"/", "/", "!", "!", "!"},
           {"a", "a", "", "!", "a"},
           {"/a", "/a", "/", "!", "a"},
           {"a/b/", "a/b/", "a", "!", "b"},
           {"/a/./b/../c.tar.gz", "/a/c.tar.gz", "/a/b/..", "gz", "c.tar.gz"},
           {"../../x", "../../x", "../..", "!", "x"},
           {"/../x", "/x", "/..", "!", "x"},
           {".bashrc", ".bashrc", "", "!", ".bashrc"},
           {"dir/file.txt", "dir/file.txt", "dir", "txt", "file.txt"},
           {"a//b", "a/b", "a", "!", "b"},
       }) {
    // Adds the path to failure messages, since all rows share the same check lines.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(framework::normalize_path(c.path), c.normalized);
    auto dir = framework::dirname_of(c.path);
    EXPECT_EQ(dir ? *dir : "!", c.dirname);
    auto ext = framework::extname_of(c.path);
    EXPECT_EQ(ext ? *ext : "!", c.extname);
    auto base = framework::basename_of(c.path, std::nullopt);
    EXPECT_EQ(base ? *base : "!", c.basename);
  }
  EXPECT_EQ(*framework::basename_of("/a/c.tar.gz", ".gz"), "c.tar");
  // An ending that makes up the whole name isn't stripped, as nothing would be left.
  EXPECT_EQ(*framework::basename_of("/a/.gz", ".gz"), ".gz");
  EXPECT_EQ(framework::join_paths({"", ""}), ".");
  // Empty parts are skipped and the result is normalized: "a/../b/" becomes "b/", with its
  // trailing slash kept.
  EXPECT_EQ(framework::join_paths({"a", "", "../b/"}), "b/");
  EXPECT_EQ(framework::resolve_paths({}, "/home/u"), "/home/u");
  // An absolute part starts over, so "/z" discards "/x" and "y/" and only "w" is added to it.
  EXPECT_EQ(framework::resolve_paths({"/x", "y/", "/z", "w"}, "/home/u"), "/z/w");
  // Four steps up from a folder two levels deep stop at the root.
  EXPECT_EQ(framework::resolve_paths({"../../../.."}, "/home/u"), "/");
}

TEST(KnownFolders, UserFoldersComeFromTheFolderSettings) {
  testing_support::TempDir home;
  // Covers both forms of entry, one relative to $HOME and one absolute. The environment below
  // names no configuration folder, so the file is found in .config under HOME.
  testing_support::write_text(home.path() / ".config" / "user-dirs.dirs",
                              "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                              "XDG_MUSIC_DIR=\"/srv/music\"\n");
  auto env = base::fixed_env({{"HOME", home.path().string()}});
  EXPECT_EQ(port::user_folder(port::UserFolder::documents, env), home.path() / "Docs");
  EXPECT_EQ(port::user_folder(port::UserFolder::music, env), std::filesystem::path("/srv/music"));
  // Not in the settings file, so there is no answer, not a guessed folder name.
  EXPECT_EQ(port::user_folder(port::UserFolder::videos, env), std::nullopt);
  // Only the desktop folder has a fallback.
  EXPECT_EQ(port::user_folder(port::UserFolder::desktop, env), home.path() / "Desktop");
  // A relative TMPDIR is ignored and /tmp is used instead.
  EXPECT_EQ(port::temporary_folder(base::fixed_env({{"TMPDIR", "rel"}})), std::filesystem::path("/tmp"));
}

TEST(Monitors, TheMonitorOfAPointOrAWindow) {
  // Two monitors side by side. The left one has negative x, so its pixels run from -1280 to -1 and
  // the main one starts at 0.
  std::vector<port::Monitor> monitors = {
      {"left", {-1280, 0}, {1280, 1024}, {-1280, 0}, {1280, 1024}, 1, false},
      {"main", {0, 0}, {2560, 1440}, {0, 30}, {2560, 1410}, 2, true},
  };
  EXPECT_EQ(framework::monitor_at(monitors, {-1, 10})->name, "left");
  EXPECT_EQ(framework::monitor_at(monitors, {0, 0})->name, "main");
  // The far edges don't belong to a monitor: x = 2560 is one past the last column of "main", and y
  // = 1024 below is one past the last row of "left".
  EXPECT_FALSE(framework::monitor_at(monitors, {2560, 0}));
  EXPECT_FALSE(framework::monitor_at(monitors, {-100, 1024}));
  // A window across both belongs to the one that holds its middle.
  EXPECT_EQ(framework::monitor_of_box(monitors, {-900, 100}, {1000, 500})->name, "left");
  EXPECT_EQ(framework::monitor_of_box(monitors, {-300, 100}, {1000, 500})->name, "main");
  EXPECT_EQ(framework::primary_monitor(monitors)->name, "main");
}

TEST(ImageDecode, PngFilesOnlyAndWithinTheLimit) {
  // 4 bytes for each of 3 x 2 pixels, 24 in all.
  std::vector<std::uint8_t> pixels(4 * 3 * 2, 7);
  auto image = framework::decode_png(png_bytes(3, 2, pixels));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->rgba, pixels);
  // A GIF signature: the decoder refuses other image formats instead of trying to read them.
  EXPECT_FALSE(framework::decode_png("GIF89a"));
  // One row, one pixel wider than the limit. The file is a valid PNG, so only its size can be the
  // reason for the refusal.
  std::vector<std::uint8_t> wide(4 * (framework::kMaxImageSide + 1), 0);
  auto too_wide = framework::decode_png(png_bytes(framework::kMaxImageSide + 1, 1, wide));
  ASSERT_FALSE(too_wide);
  EXPECT_EQ(too_wide.error(), "the image is 4097x1 pixels; at most 4096 a side are taken");
}

}  // namespace

/*
 * Implements small plugins as command handlers that read arguments from the call's JSON payload
 * and answer through its reply. A handler returns true for a command it knows, even when it
 * rejects the call, and false for other names. Clipboard work takes the whole call to the UI
 * thread, while the opener and process commands are answered on the calling thread.
 */
#include "framework/basic_plugins.h"

#include "base/text.h"
#include "framework/app.h"
#include "port/clipboard.h"
#include "port/opener.h"

namespace framework {
namespace {

constexpr const char* kLoopGoneText = "the application is shutting down";

// The text argument `key` of an object payload, or none.
std::optional<std::string> text_argument(const Invoke& call, const std::string& key) {
  // A raw payload, a missing key and a value of another type all give none, so callers cannot tell
  // these cases apart.
  const auto* payload = std::get_if<base::Json>(&call.payload);
  if (!payload || !payload->is_object()) return std::nullopt;
  auto found = payload->find(key);
  if (found == payload->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::string missing_text(const Invoke& call, const std::string& key) {
  return "invalid args `" + key + "` for command `" + call.command + "`: expected a text";
}

// Runs `work` on the UI thread with the call, which `work` answers.
void answer_on_ui(Invoke& call, std::function<void(Invoke&)> work) {
  // The call must outlive the handler that received it, so the task shares ownership; the caller's
  // `call` is moved from after this line.
  auto moved = std::make_shared<Invoke>(std::move(call));
  // Copied before posting, since the UI thread may already be using the moved call when the post
  // returns.
  Reply reply = moved->reply;
  auto posted = run_on_main_thread(moved->app, [moved, work = std::move(work)] { work(*moved); });
  if (!posted) reply.reject(kLoopGoneText);
}

}  // namespace

Plugin clipboard_plugin() {
  Plugin plugin;
  plugin.name = "clipboard-manager";
  plugin.command_handler = [](Invoke& call) {
    if (call.command == "read_text") {
      answer_on_ui(call, [](Invoke& call) {
        auto text = port::read_clipboard_text();
        if (!text) {
          call.reply.reject(text.error());
        } else if (!*text) {
          // No text at all is an error, but a text of length zero is still resolved as an empty
          // string.
          call.reply.reject("the clipboard holds no text");
        } else {
          call.reply.resolve(**text);
        }
      });
      return true;
    }
    if (call.command == "write_text") {
      auto text = text_argument(call, "text");
      if (!text) {
        call.reply.reject(missing_text(call, "text"));
        return true;
      }
      answer_on_ui(call, [text = *text](Invoke& call) {
        auto written = port::write_clipboard_text(text);
        if (written) {
          call.reply.resolve(nullptr);
        } else {
          call.reply.reject(written.error());
        }
      });
      return true;
    }
    return false;
  };
  return plugin;
}

Plugin shell_plugin() {
  Plugin plugin;
  plugin.name = "shell";
  return plugin;
}

bool default_open_url_check(const Invoke&, const std::string& url, const std::optional<std::string>& with) {
  // A named program is refused whatever the URL is. Without one, the prefix decides, ignoring
  // ASCII case: `MAILTO:x` passes, `file:x` does not.
  if (with) return false;
  for (const char* allowed : {"http://", "https://", "mailto:", "tel:"}) {
    if (base::starts_with_ascii_ci(url, allowed)) return true;
  }
  return false;
}

Plugin opener_plugin(OpenUrlCheck check) {
  Plugin plugin;
  plugin.name = "opener";
  plugin.command_handler = [check](Invoke& call) {
    if (call.command != "open_url") return false;
    auto url = text_argument(call, "url");
    if (!url) {
      call.reply.reject(missing_text(call, "url"));
      return true;
    }
    auto with = text_argument(call, "with");
    // An empty check refuses each URL instead of letting it through.
    if (!check || !check(call, *url, with)) {
      call.reply.reject("Not allowed to open url " + *url);
      return true;
    }
    auto opened = port::open_url(*url);
    if (opened) {
      call.reply.resolve(nullptr);
    } else {
      call.reply.reject(opened.error());
    }
    return true;
  };
  return plugin;
}

base::Result<void> reveal_item_in_dir(const std::string& path) { return port::reveal_in_folder(path); }

Plugin process_plugin() {
  Plugin plugin;
  plugin.name = "process";
  plugin.command_handler = [](Invoke& call) {
    if (call.command == "exit") {
      // Stays 0 unless the payload holds an integer: {"code": 3} exits with 3, {"code": "3"} with
      // 0.
      int code = 0;
      if (const auto* payload = std::get_if<base::Json>(&call.payload); payload && payload->is_object()) {
        auto found = payload->find("code");
        if (found != payload->end() && found->is_number_integer()) code = found->get<int>();
      }
      // Answered first, because once exit_app has queued the exit the UI thread may begin it at
      // any moment.
      call.reply.resolve(nullptr);
      exit_app(call.app, code);
      return true;
    }
    if (call.command == "restart") {
      call.reply.resolve(nullptr);
      restart_app(call.app);
      return true;
    }
    return false;
  };
  return plugin;
}

}  // namespace framework

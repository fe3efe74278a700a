#pragma once
// One exchange with the app-picker helper, a module of the shipped runtime started with
// the shipped interpreter: it announces on standard output that it is ready, may get the
// foreground right, reads one request to the end of its input, answers with one JSON
// value and exits. Bounded by one deadline and a cap on every stream; a helper still
// running when the exchange ends is killed.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"
#include "window_picker_helper/picker_answer.h"
#include "zyt/options.h"

namespace window_picker {

inline constexpr std::size_t kRequestLimit = 1024;
inline constexpr const char* kHelperModule = "zyt.window_picker_helper";

inline constexpr std::string_view kHelperMissing = "Update the desktop app to include the app picker helper";
inline constexpr std::string_view kInvalidRequest = "Invalid app picker request";
inline constexpr std::string_view kStartFailed = "Could not start the bundled app picker helper";
inline constexpr std::string_view kOutputUnavailable = "The app picker helper output is unavailable";
inline constexpr std::string_view kDiagnosticsUnavailable = "The app picker helper diagnostics are unavailable";
inline constexpr std::string_view kOutputReaderFailed = "Could not read the app picker helper output";
inline constexpr std::string_view kDiagnosticsReaderFailed = "Could not read the app picker helper diagnostics";
inline constexpr std::string_view kInputUnavailable = "The app picker helper input is unavailable";
inline constexpr std::string_view kRepeatedReadiness = "The app picker helper repeated its readiness response";
inline constexpr std::string_view kSendFailed = "Could not send the app picker request";
inline constexpr std::string_view kWaitFailed = "Could not wait for the app picker helper";
inline constexpr std::string_view kNotReadyInTime =
    "The app picker helper did not become ready in time. No launch was requested.";
inline constexpr std::string_view kRequestTimedOut =
    "The app picker request timed out. Its outcome is unknown; refresh before retrying.";
inline constexpr std::string_view kGrantRefusedLine = "[desktop] App launch foreground handoff was refused: ";

struct PickerOptions {
  std::chrono::milliseconds deadline{45000};  // the whole exchange, from the helper's start
  std::chrono::milliseconds idle_poll{20};
  std::chrono::milliseconds launch_pause{3000};  // between two launches of one app
  // The exchange's deadline and the launches' time stamps.
  base::Clock clock = base::system_clock();
  // The foreground grant of a launch whose helper is ready for it.
  std::function<base::Result<void>(std::uint32_t pid)> grant_foreground = allow_foreground_for;
};

// Runs one exchange with the helper of the runtime shipped under `resource_dir`; the
// judged answer, or the failure text. `runtime` gives the environment, the runtime's port
// and where the one console line goes; `launch` allows the foreground grant.
base::Result<base::OrderedJson> run_picker_helper(const std::filesystem::path& resource_dir,
                                                  const base::OrderedJson& request, bool launch,
                                                  const zyt::Options& runtime, const PickerOptions& picker);

}  // namespace window_picker

#pragma once
// The two readers of one helper exchange: "picker-stdout" takes the readiness line and
// then the answer, "picker-stderr" reads the diagnostics to their end. Each sends what it
// read over the exchange's channel and closes its pipe.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "port/process.h"

namespace window_picker {

inline constexpr std::size_t kReadinessLimit = 1024;  // the line with its LF
inline constexpr std::size_t kAnswerLimit = 4 * 1024 * 1024;
inline constexpr std::size_t kDiagnosticsLimit = 64 * 1024;
inline constexpr std::size_t kPipeReadSize = 8192;

inline constexpr std::string_view kReadinessReadFailed = "Could not read the app picker readiness response";
inline constexpr std::string_view kInvalidReadiness = "The app picker helper returned invalid readiness data";
inline constexpr std::string_view kNotReady = "The app picker helper did not become ready";
inline constexpr std::string_view kResponseReadFailed = "Could not read the app picker helper response";
inline constexpr std::string_view kTooMuchData = "The app picker helper returned too much data";

struct PickerMessage {
  enum class Kind { Readiness, Answer, Diagnostics };
  Kind kind = Kind::Readiness;
  // Readiness: the "foreground_ready" flag; Answer, Diagnostics: the bytes; or the
  // failure text.
  std::variant<bool, std::string> result;
  std::optional<std::string> failure;
};

// An unbounded first-in first-out channel with any number of senders and one receiver.
// Once the receiver has let go, sends are dropped.
class PickerChannel {
 public:
  // False when the receiver is gone.
  bool send(PickerMessage message);
  // The next message, without waiting.
  std::optional<PickerMessage> try_receive();
  void close_receiver();

 private:
  std::mutex mutex_;
  std::deque<PickerMessage> messages_;
  bool receiver_open_ = true;
};

// Body of "picker-stdout": readiness line, then the answer.
void read_picker_stdout(std::shared_ptr<port::FileHandle> output, std::shared_ptr<PickerChannel> channel);

// Body of "picker-stderr": the diagnostics, read to their end.
void read_picker_stderr(std::shared_ptr<port::FileHandle> error, std::shared_ptr<PickerChannel> channel);

}  // namespace window_picker

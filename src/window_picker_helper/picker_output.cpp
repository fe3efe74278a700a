#include "window_picker_helper/picker_output.h"

#include <unistd.h>

#include <cerrno>

#include "base/json.h"

namespace window_picker {
namespace {

// One read of up to kPipeReadSize bytes appended to `into`: the count (0 at the end of
// the stream, which a closed writer also gives), or none on a read error.
std::optional<std::size_t> read_some(int fd, std::string& into) {
  char buffer[kPipeReadSize];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got >= 0) {
      into.append(buffer, static_cast<std::size_t>(got));
      return static_cast<std::size_t>(got);
    }
    if (errno == EINTR) continue;
    if (errno == EPIPE) return 0;
    return std::nullopt;
  }
}

PickerMessage failed(PickerMessage::Kind kind, std::string_view text) {
  return PickerMessage{kind, std::string(), std::string(text)};
}

// Reads the stream to its end into `collected`, which may hold at most `limit` bytes;
// the failure text or none.
std::optional<std::string_view> read_to_end(int fd, std::string& collected, std::size_t limit) {
  for (;;) {
    std::string piece;
    auto got = read_some(fd, piece);
    if (!got) return kResponseReadFailed;
    if (*got == 0) return std::nullopt;
    if (collected.size() + piece.size() > limit) return kTooMuchData;
    collected += piece;
  }
}

// The readiness line's verdict: the "foreground_ready" flag, or the failure text.
std::variant<bool, std::string_view> judge_readiness(std::string_view line) {
  auto parsed = base::parse_json(line);
  if (!parsed) return kInvalidReadiness;
  const base::Json& value = *parsed;
  if (!value.is_object()) return kNotReady;
  auto ready = value.find("ready");
  if (ready == value.end() || !ready->is_boolean() || !ready->get<bool>()) return kNotReady;
  auto foreground = value.find("foreground_ready");
  if (foreground == value.end() || !foreground->is_boolean()) return kInvalidReadiness;
  return foreground->get<bool>();
}

}  // namespace

bool PickerChannel::send(PickerMessage message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!receiver_open_) return false;
  messages_.push_back(std::move(message));
  return true;
}

std::optional<PickerMessage> PickerChannel::try_receive() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (messages_.empty()) return std::nullopt;
  PickerMessage message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

void PickerChannel::close_receiver() {
  std::lock_guard<std::mutex> lock(mutex_);
  receiver_open_ = false;
  messages_.clear();
}

void read_picker_stdout(std::shared_ptr<port::FileHandle> output, std::shared_ptr<PickerChannel> channel) {
  using Kind = PickerMessage::Kind;
  int fd = output->fd();
  // The readiness line is an LF within the first kReadinessLimit bytes; what follows it
  // in the same reads is the start of the answer.
  std::string buffer;
  std::optional<std::size_t> line_end;
  std::optional<std::string_view> failure;
  while (!line_end) {
    auto lf = buffer.find('\n');
    if (lf != std::string::npos && lf < kReadinessLimit) {
      line_end = lf + 1;
      break;
    }
    if (buffer.size() >= kReadinessLimit) {
      failure = kInvalidReadiness;
      break;
    }
    auto got = read_some(fd, buffer);
    if (!got) {
      failure = kReadinessReadFailed;
      break;
    }
    if (*got == 0) {
      failure = kInvalidReadiness;
      break;
    }
  }
  if (!failure) {
    auto verdict = judge_readiness(std::string_view(buffer).substr(0, *line_end));
    if (auto* text = std::get_if<std::string_view>(&verdict)) failure = *text;
    else channel->send(PickerMessage{Kind::Readiness, std::get<bool>(verdict), std::nullopt});
  }
  if (failure) {
    channel->send(failed(Kind::Readiness, *failure));
    return;  // the pipe closes with its last holder
  }
  std::string answer = buffer.substr(*line_end);
  buffer.clear();
  buffer.shrink_to_fit();
  auto answer_failure = read_to_end(fd, answer, kAnswerLimit);
  output.reset();
  if (answer_failure) {
    channel->send(failed(Kind::Answer, *answer_failure));
  } else {
    channel->send(PickerMessage{Kind::Answer, std::move(answer), std::nullopt});
  }
}

void read_picker_stderr(std::shared_ptr<port::FileHandle> error, std::shared_ptr<PickerChannel> channel) {
  std::string diagnostics;
  auto failure = read_to_end(error->fd(), diagnostics, kDiagnosticsLimit);
  error.reset();
  if (failure) {
    channel->send(failed(PickerMessage::Kind::Diagnostics, *failure));
  } else {
    channel->send(PickerMessage{PickerMessage::Kind::Diagnostics, std::move(diagnostics), std::nullopt});
  }
}

}  // namespace window_picker

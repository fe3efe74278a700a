/*
 * Runs one request through a freshly started helper process and returns its judged answer.
 * Everything that can be refused beforehand is checked before the process starts. Two detached
 * threads then read its output and diagnostics and report over a shared channel, while the calling
 * thread polls that channel, the process's exit and the deadline. The request is written only
 * after the readiness message, and the result needs the answer, the end of the diagnostics and the
 * exit code together. Scope objects close the channel and end the process on each return.
 */
#include "window_picker_helper/picker_exchange.h"

#include <system_error>
#include <variant>

#include "base/files.h"
#include "base/thread.h"
#include "port/process.h"
#include "window_picker_helper/picker_output.h"
#include "zyt/path_list.h"
#include "zyt/shipped_runtime.h"

namespace window_picker {
namespace {

// Owns the helper for the exchange: a helper that has not ended when the exchange does
// is killed and waited for, so none is left running or unreaped.
class PickerChildGuard {
 public:
  explicit PickerChildGuard(port::Child child) : child_(std::move(child)) {}
  PickerChildGuard(const PickerChildGuard&) = delete;
  PickerChildGuard& operator=(const PickerChildGuard&) = delete;
  ~PickerChildGuard() {
    auto exited = port::check_exit(child_);
    if (exited && *exited) return;
    (void)port::kill_child(child_);
    (void)port::wait_exit(child_);
  }

  const port::Child& child() const { return child_; }

 private:
  port::Child child_;
};

// The helper's environment: the shell's own less every PYTHON* variable, so that nothing
// from outside changes which code the shipped interpreter runs, then the helper's own.
port::SpawnRequest helper_request(const zyt::Paths& paths, const zyt::Options& runtime) {
  port::SpawnRequest request;
  request.program = paths.interpreter;
  // -B keeps the interpreter from writing bytecode files into the shipped source folder.
  request.arguments = {"-B", "-m", kHelperModule};
  request.working_folder = paths.source_dir;
  std::map<std::string, std::string> environment =
      runtime.environment ? *runtime.environment : port::process_environment();
  for (auto it = environment.begin(); it != environment.end();) {
    // rfind from position 0 is a prefix test: PYTHONHOME is dropped, MY_PYTHON stays. The loop has
    // to run before the assignments below, or it would erase the helper's own PYTHONPATH.
    it = it->first.rfind("PYTHON", 0) == 0 ? environment.erase(it) : std::next(it);
  }
  environment["PATH"] = zyt::child_path_env(base::fixed_env(environment));
  environment["PYTHONPATH"] = (paths.source_dir / "src").string();
  environment["ZYT_NO_SELF_UPDATE"] = "1";
  environment["ORVANTIDE_PICKER_HANDSHAKE"] = "1";
  environment["ORVANTIDE_PICKER_RUNTIME_URL"] = zyt::base_url(runtime);
  request.base_environment = std::move(environment);
  request.standard_input = port::StreamTarget::pipe();
  request.standard_output = port::StreamTarget::pipe();
  request.standard_error = port::StreamTarget::pipe();
  return request;
}

base::Result<base::OrderedJson> fail(std::string_view text) { return base::fail(std::string(text)); }

}  // namespace

base::Result<base::OrderedJson> run_picker_helper(const std::filesystem::path& resource_dir,
                                                  const base::OrderedJson& request, bool launch,
                                                  const zyt::Options& runtime, const PickerOptions& picker) {
  auto paths = zyt::find_shipped_runtime(resource_dir);
  if (!paths) return base::fail(paths.error());
  std::error_code error;
  // This is the file that kHelperModule resolves to under the PYTHONPATH set in helper_request, so
  // the three must change together. With the error code passed in, a path that can't be examined
  // counts as missing instead of throwing.
  if (!std::filesystem::is_regular_file(paths->source_dir / "src" / "zyt" / "window_picker_helper.py", error)) {
    return fail(kHelperMissing);
  }
  std::string serialised;
  serialised.reserve(128);
  try {
    // dump throws on a string that is not valid UTF-8; the catch turns that into an ordinary
    // failure.
    serialised = request.dump();
  } catch (const std::exception& failure) {
    return base::fail(std::string(failure.what()));
  }
  // The limit counts serialised bytes: 1024 pass and 1025 are refused, with no helper started yet.
  if (serialised.size() > kRequestLimit) return fail(kInvalidRequest);

  auto started = port::spawn_process(helper_request(*paths, runtime));
  if (!std::holds_alternative<port::Spawned>(started)) return fail(kStartFailed);
  port::Spawned& spawned = std::get<port::Spawned>(started);
  if (!spawned.child) return fail(kStartFailed);
  // Declared before the channel's release, so on the way out the receiver closes first and the
  // helper is ended after it.
  PickerChildGuard guard(*spawned.child);
  const base::Instant deadline = picker.clock.monotonic() + picker.deadline;

  auto channel = std::make_shared<PickerChannel>();
  // The receiver goes first on every way out, so a reader's late message is dropped.
  struct ReceiverRelease {
    std::shared_ptr<PickerChannel> channel;
    ~ReceiverRelease() { channel->close_receiver(); }
  } release{channel};

  if (!spawned.output || !spawned.output->valid()) return fail(kOutputUnavailable);
  if (!spawned.error || !spawned.error->valid()) return fail(kDiagnosticsUnavailable);
  bool reader_started = false;
  // The thread is detached and may outlive this call, so it owns its pipe handle and a share of
  // the channel and refers to no local variable.
  base::spawn_thread("picker-stdout", [output = std::move(spawned.output), channel]() mutable {
    read_picker_stdout(std::move(output), std::move(channel));
  }, 0, &reader_started).detach();
  if (!reader_started) return fail(kOutputReaderFailed);
  base::spawn_thread("picker-stderr", [diagnostics = std::move(spawned.error), channel]() mutable {
    read_picker_stderr(std::move(diagnostics), std::move(channel));
  }, 0, &reader_started).detach();
  if (!reader_started) return fail(kDiagnosticsReaderFailed);
  // Moved out of `spawned`, so that the reset after sending is not held up by a second reference
  // here.
  std::shared_ptr<port::FileHandle> input = std::move(spawned.input);
  if (!input || !input->valid()) return fail(kInputUnavailable);

  bool awaiting_readiness = true;
  bool diagnostics_done = false;
  std::optional<std::string> answer;
  std::optional<std::uint32_t> exit_code;
  for (;;) {
    // The channel is emptied before the exit is looked at, so a failure already reported by a
    // reader is returned ahead of a wait failure or a timeout.
    while (auto message = channel->try_receive()) {
      if (message->failure) return fail(*message->failure);
      switch (message->kind) {
        case PickerMessage::Kind::Readiness: {
          if (!awaiting_readiness) return fail(kRepeatedReadiness);
          if (launch && std::get<bool>(message->result)) {
            // The grant has to precede the request, since the helper may act as soon as it has
            // read it. A refusal is only printed, and the launch goes on without the foreground
            // right.
            auto granted = picker.grant_foreground(port::child_pid(guard.child()));
            if (!granted && runtime.print_error) {
              runtime.print_error(std::string(kGrantRefusedLine) + granted.error() + "\n");
            }
          }
          bool sent = base::write_all(input->fd(), serialised) == 0;
          input.reset();  // the helper sees the end of its input
          if (!sent) return fail(kSendFailed);
          awaiting_readiness = false;
          break;
        }
        case PickerMessage::Kind::Answer:
          answer = std::move(std::get<std::string>(message->result));
          break;
        case PickerMessage::Kind::Diagnostics:
          diagnostics_done = true;
          break;
      }
    }
    // Once known, the exit code is kept and the process is not asked again. The cast keeps
    // failures non-zero: -1 becomes 4294967295.
    if (!exit_code) {
      auto exited = port::check_exit(guard.child());
      if (!exited) return fail(kWaitFailed);
      if (*exited) exit_code = static_cast<std::uint32_t>((*exited)->code);
    }
    // An exit alone is not enough, because the readers may still be passing on what the helper
    // wrote before it ended. This stands before the deadline test, so an exchange found complete
    // in the last round still counts.
    if (exit_code && answer && diagnostics_done) return parse_picker_answer(*exit_code, *answer);
    // The two texts differ because nothing has been sent while readiness is awaited, whereas a
    // request already sent may have taken effect.
    if (picker.clock.monotonic() >= deadline) return fail(awaiting_readiness ? kNotReadyInTime : kRequestTimedOut);
    picker.clock.sleep(picker.idle_poll);
  }
}

}  // namespace window_picker

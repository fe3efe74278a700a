/*
 * Starts named POSIX threads and manages their handles. The spawning side packs name and body into
 * a heap Start, which belongs to thread_main once the thread exists; thread_main installs a signal
 * stack, stores the name and runs the body, passing whatever it throws to the fatal-error hook. A
 * Thread owns its handle only while `started_` is true, and joining, detaching or moving from it
 * clears that flag.
 */
#include "base/thread.h"

#include <signal.h>
#include <sys/mman.h>

#include <exception>
#include <memory>

#include "base/fatal.h"

namespace base {
namespace {

thread_local std::string t_name = "unnamed";

struct Start {
  std::string name;
  std::function<void()> body;
};

// Room for the fault filter on a thread that overflows its own stack: every thread we
// start gets a signal stack of its own for its lifetime.
class SignalStack {
 public:
  // sigaltstack acts on the calling thread, so this object must be built and destroyed on the
  // thread it serves. On failure `memory_` stays null and the thread runs without a signal stack.
  SignalStack() {
    void* memory = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
      ::munmap(memory, kSize);
      return;
    }
    memory_ = memory;
  }
  ~SignalStack() {
    if (!memory_) return;
    // The stack is disabled before its memory is unmapped; otherwise a signal in between could be
    // delivered onto unmapped memory.
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(memory_, kSize);
  }
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  static constexpr std::size_t kSize = 64 * 1024;
  void* memory_ = nullptr;
};

void* thread_main(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  // Declared outside the try block, so it is still in place while a failure is reported.
  SignalStack signal_stack;
  set_current_thread_name(std::move(start->name));
  try {
    start->body();
  } catch (...) {
    report_fatal(describe_exception(std::current_exception()));
  }
  return nullptr;
}

}  // namespace

Thread spawn_thread_impl(std::string name, std::function<void()> body, std::size_t stack_size,
                         bool* started) {
  Thread thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_size > 0) pthread_attr_setstacksize(&attr, stack_size);
  auto* start = new Start{std::move(name), std::move(body)};
  int rc = pthread_create(&thread.handle_, &attr, thread_main, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread came into being to take ownership of `start`.
    delete start;
  } else {
    thread.started_ = true;
  }
  if (started) *started = thread.started_;
  return thread;
}

Thread spawn_thread(std::string name, std::function<void()> body, std::size_t stack_size,
                    bool* started) {
  return spawn_thread_impl(std::move(name), std::move(body), stack_size, started);
}

Thread::Thread(Thread&& other) noexcept : handle_(other.handle_), started_(other.started_) {
  other.started_ = false;
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // A thread still held by the target is detached and keeps running; the assignment does not
    // wait for it.
    if (started_) pthread_detach(handle_);
    handle_ = other.handle_;
    started_ = other.started_;
    other.started_ = false;
  }
  return *this;
}

Thread::~Thread() {
  if (started_) pthread_detach(handle_);
}

void Thread::join() {
  if (!started_) return;
  pthread_join(handle_, nullptr);
  started_ = false;
}

void Thread::detach() {
  if (!started_) return;
  pthread_detach(handle_);
  started_ = false;
}

const std::string& current_thread_name() { return t_name; }

// The OS name is cut before the move empties `name`: "app-context-builder" shows as
// "app-context-bui".
void set_current_thread_name(std::string name) {
  // The OS keeps 15 bytes of a name; ours keeps all of it.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  t_name = std::move(name);
}

}  // namespace base

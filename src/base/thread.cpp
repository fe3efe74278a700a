#include "base/thread.h"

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

void* thread_main(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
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
                         bool* started, int* os_error) {
  Thread thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_size > 0) pthread_attr_setstacksize(&attr, stack_size);
  auto* start = new Start{std::move(name), std::move(body)};
  int rc = pthread_create(&thread.handle_, &attr, thread_main, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
  } else {
    thread.started_ = true;
  }
  if (started) *started = thread.started_;
  if (os_error) *os_error = rc;
  return thread;
}

Thread spawn_thread(std::string name, std::function<void()> body, std::size_t stack_size,
                    bool* started, int* os_error) {
  return spawn_thread_impl(std::move(name), std::move(body), stack_size, started, os_error);
}

Thread::Thread(Thread&& other) noexcept : handle_(other.handle_), started_(other.started_) {
  other.started_ = false;
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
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

void set_current_thread_name(std::string name) {
  // The OS keeps 15 bytes of a name; ours keeps all of it.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  t_name = std::move(name);
}

}  // namespace base

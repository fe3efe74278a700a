#pragma once
// State objects: plain structs, each guarding its own data with its own lock, registered
// once and looked up by type from any thread. The first registration of a type wins; a
// later one is refused and leaves the first in place.
//
// Threads: any thread; the registry has its own lock, held only for the look-up.
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>

#include "framework/app.h"

namespace framework {

class StateRegistry {
 public:
  // Keeps `value` under its type unless one is registered; true when it was kept.
  template <class T>
  bool put(std::shared_ptr<T> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered object of type T, or null.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = states_.find(std::type_index(typeid(T)));
    if (found == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

// The application's registry (shared with the builder it was built from).
StateRegistry& states(const App& app);

// Registers `value` as the state of type T; false when one was registered already.
template <class T>
bool register_state(const App& app, std::shared_ptr<T> value) {
  return states(app).put<T>(std::move(value));
}

// Registers a new T built from `args`, unless a T is registered already.
template <class T, class... Args>
bool emplace_state(const App& app, Args&&... args) {
  return states(app).put<T>(std::make_shared<T>(std::forward<Args>(args)...));
}

// The state of type T, or null when none is registered.
template <class T>
std::shared_ptr<T> state(const App& app) {
  return states(app).get<T>();
}

}  // namespace framework

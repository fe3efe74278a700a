#pragma once
// A shipped runtime of the test's own whose app-picker helper is the stand-in, with the
// behaviour file beside it, and exchange options scaled from seconds to milliseconds.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/temp_dir.h"
#include "window_picker_helper/picker_exchange.h"
#include "zyt/options.h"

namespace picker_testing {

class PickerTest : public ::testing::Test {
 public:
  PickerTest();

  // The resource folder that holds resources/zyt-runtime.
  std::filesystem::path resources() const { return temp_.path(); }
  // Tells the stand-in helper what to do (see the module's keys).
  void behave(const base::Json& behaviour);
  // The request bytes the helper read; none when it recorded none.
  std::optional<std::string> request_received() const;
  void forget_request();
  // How the helper was started: {pid, argv, cwd, env, dont_write_bytecode}.
  base::Json helper_start() const;
  std::filesystem::path helper_script() const;

  base::Result<base::OrderedJson> run(const base::OrderedJson& request, bool launch);

  // Console lines and foreground grants, in the order they happened.
  std::vector<std::string> events() const;

  testing_support::TempDir temp_;
  std::map<std::string, std::string> env_;
  zyt::Options runtime_;
  window_picker::PickerOptions picker_;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::filesystem::path sources_;
};

// {"action":"inventory"} and {"action":"launch","app_id":<id>}.
base::OrderedJson inventory_request();
base::OrderedJson launch_request(const std::string& app_id);
inline const std::string kAppA = "app_" + std::string(64, 'a');
inline const std::string kAppB = "app_" + std::string(64, 'b');

// The number of open descriptors of this process.
std::size_t open_descriptors();
// True while a process with this id exists (a zombie counts).
bool process_exists(std::uint32_t pid);

}  // namespace picker_testing

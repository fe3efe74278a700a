/*
 * Starts programs that outlive this one: an installer after a check of its file, or this program
 * again with its old arguments. Both go through one helper that builds the spawn request and turns
 * a spawn error into a failed result.
 */
#include "framework/program_starts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <variant>

#include "port/process.h"
#include "port/program.h"

namespace framework {

namespace {

base::Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  port::SpawnRequest request;
  request.program = program;
  request.arguments = arguments;
  request.standard_input = port::StreamTarget::null();
  request.new_session = true;
  request.detached = true;
  auto started = port::spawn_process(request);
  // The success alternative of the variant is dropped here, since nothing waits for the child.
  if (auto* failure = std::get_if<port::SpawnError>(&started)) return base::fail(failure->text);
  return base::ok();
}

}  // namespace

bool is_startable_installer(const std::filesystem::path& installer) {
  struct stat facts {};
  // Directories carry execute bits too, so the regular-file test is needed beside access().
  return ::stat(installer.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) && ::access(installer.c_str(), X_OK) == 0;
}

base::Result<void> start_installer(const std::filesystem::path& installer, const std::vector<std::string>& arguments) {
  if (!is_startable_installer(installer)) return base::fail("the installer is not an executable file");
  return start_detached(installer, arguments);
}

base::Result<void> relaunch_program(const std::vector<std::string>& arguments) {
  auto executable = port::executable_path();
  if (!executable) return base::fail(executable.error());
  std::vector<std::string> rest;
  // The size test keeps begin() + 1 in range for an empty list. {"/bin/app", "--quiet"} becomes
  // {"--quiet"}.
  if (arguments.size() > 1) rest.assign(arguments.begin() + 1, arguments.end());
  return start_detached(*executable, rest);
}

}  // namespace framework

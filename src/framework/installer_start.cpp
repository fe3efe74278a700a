// Starting an installer: the one place the updater component starts a program.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace framework {

base::Result<void> start_installer(const std::filesystem::path& installer, const std::vector<std::string>& arguments) {
  (void)installer;
  (void)arguments;
  return base::fail("installers can't be started on this system yet");
}

}  // namespace framework

// The program's entry: the process's own command line, then start-up.
#include <string>
#include <vector>

#include "base/fatal.h"
#include "main/startup.h"

int main(int argc, char** argv) {
  base::mark_main_thread();
  std::vector<std::string> arguments(argv, argv + argc);
  return shell::run_shell(shell::product_launch(std::move(arguments)));
}

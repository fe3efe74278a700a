#pragma once
// The dashboard's 34 commands: for each, how it runs, what it declares and the body that
// answers it. Seven bodies are the shell's own; the others call the part that owns the
// command.
#include <span>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "main/command_call.h"

namespace shell {

enum class CommandMode {
  sync,      // within the call, on the thread that delivers it
  async,     // a task on the worker pool
  blocking,  // a task on the blocking pool: it waits on the network, files or a helper
};

using CommandBody = CommandOutcome (*)(CommandCall& call);

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  std::span<const Declaration> declares;
  CommandBody body;
  // A sync command whose body never blocks (no file, network or process I/O, no record
  // written, no lock held beyond a copy): it runs on the thread that delivers the call,
  // the UI thread included, and answers from there.
  bool never_blocks = false;
};

// Every command, in the table's order.
std::span<const CommandSpec> command_table();

// The command of exactly this name (bytes compared, no trimming, no case folding); null
// for any other name. Allocates nothing.
const CommandSpec* find_command(std::string_view name);

// True for a command the table marks never_blocks.
bool command_never_blocks(std::string_view name);

}  // namespace shell

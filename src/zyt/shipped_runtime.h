#pragma once
// The copy of the local runtime shipped in the program's resources: a folder
// "zyt-runtime" holding the interpreter and the runtime's sources.
#include <filesystem>

#include "base/result.h"
#include "zyt/state.h"

namespace zyt {

// The interpreter's place inside a runtime root: python/bin/python3 here (the Windows
// build's python\python.exe is port::kShippedInterpreterWindows).
std::filesystem::path shipped_python_relpath();

// The locations inside the first root under `resource_dir` that holds both the
// interpreter and zyt/src/zyt; else "bundled zyt runtime not found (looked in ...)".
base::Result<Paths> find_shipped_runtime(const std::filesystem::path& resource_dir);

// The locations under the first candidate root, registered when nothing was found so
// that a later start fails with its own text.
Paths expected_shipped_runtime(const std::filesystem::path& resource_dir);

}  // namespace zyt

#pragma once
// Keeps the launches folder bounded: once per process start, launch files older than 30
// days go, then the oldest until at most 40 files of at most 24 MiB together remain. The
// current launch's file is never deleted.
#include <filesystem>
#include <functional>
#include <memory>

#include "diagnostics/store.h"

namespace diagnostics {

// Deletes one file; false when it could not be deleted.
using DeleteFile = std::function<bool(const std::filesystem::path&)>;

// Removes the file from the folder.
bool delete_launch_file(const std::filesystem::path& path);

// One sweep over the store's launches folder. Records diagnostics.retention when it
// deleted a file or failed to delete one.
void retention_sweep(DiagnosticsStore& store, const DeleteFile& delete_file = delete_launch_file);

// Starts the "diagnostics-retention" thread that sweeps once with its own share of the
// store; false when the thread could not be started.
bool start_retention_thread(std::shared_ptr<DiagnosticsStore> store);

}  // namespace diagnostics

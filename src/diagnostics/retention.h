#pragma once
// Keeps the launches folder bounded: once per process start, launch files older than 30
// days go, then the oldest until at most 40 files of at most 24 MiB together remain, the
// files of launches that only handed over to a running instance first. Neither the
// current launch's file nor the file of any other launch still running is deleted.
#include <filesystem>
#include <functional>
#include <memory>

#include "base/files.h"
#include "diagnostics/store.h"

namespace diagnostics {

// Deletes one file, or finds it in use by a running launch.
using DeleteFile = std::function<base::RemoveOutcome(const std::filesystem::path&)>;

// Removes the file from the folder unless a running launch holds its lock on it.
base::RemoveOutcome delete_launch_file(const std::filesystem::path& path);

// One sweep over the store's launches folder. Records diagnostics.retention when it
// deleted a file or failed to delete one.
void retention_sweep(DiagnosticsStore& store, const DeleteFile& delete_file = delete_launch_file);

// Starts the "diagnostics-retention" thread that sweeps once with its own share of the
// store; false when the thread could not be started.
bool start_retention_thread(std::shared_ptr<DiagnosticsStore> store);

}  // namespace diagnostics

#pragma once
// The desktop's own dialog for choosing where a file is saved.
//
// Threads: show_save_dialog is called on the UI thread and returns at once; the dialog
// runs without holding the loop, and `done` is called on the UI thread once, when the
// user has chosen or cancelled.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "port/window.h"

namespace port {

struct SaveDialogOptions {
  std::string title;                                // "Save"
  std::string file_name;                            // offered in the name field
  std::optional<std::filesystem::path> start_folder;  // none: wherever the desktop opens it
};

// Shows the save dialog over `owner` (0: no owner). `done` gets the chosen path, or none
// when the user cancelled or the dialog could not be shown.
void show_save_dialog(WindowId owner, const SaveDialogOptions& options,
                      std::function<void(std::optional<std::filesystem::path>)> done);

}  // namespace port

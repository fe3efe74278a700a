/*
 * Starts from the framework's default window and overrides a few settings, so whatever isn't
 * assigned here keeps its member initialiser.
 */
#include "config/window_spec.h"

#include "config/identity.h"

namespace config {

WindowSpec main_window_spec() {
  WindowSpec spec;
  spec.label = "main";
  spec.url = WindowUrl{WindowUrl::Kind::asset_path, "index.html"};
  spec.drag_drop_enabled = false;
  spec.width = 1440;
  spec.height = 900;
  spec.min_width = 900;
  spec.min_height = 600;
  spec.title = std::string(kProductName);
  return spec;
}

}  // namespace config

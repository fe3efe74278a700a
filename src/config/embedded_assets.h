#pragma once
// The data the build embedded: the dashboard bundle given to the build (default: the in-repo
// stand-in) and the program's icon. Defined in a source that the build step generates.
#include "config/asset_table.h"
#include "config/icon_file.h"

namespace config {

// The embedded bundle as one asset table over static data; filling it allocates nothing.
AssetTable embedded_asset_table();

// The pixels of the smallest image of the program's icon file (16 by 16, RGBA).
Image embedded_window_icon();

}  // namespace config

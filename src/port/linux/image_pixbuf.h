#pragma once
// Images handed to the desktop as GdkPixbuf (window icons, the tray icon's file).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "port/image.h"

namespace port::linux_port {

// A new pixbuf with a copy of the pixels; null when the image's size and bytes disagree.
GdkPixbuf* pixbuf_from_image(const Image& image);

}  // namespace port::linux_port

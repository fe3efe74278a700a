# Libraries of the desktop port: GTK3 windows, WebKitGTK 4.1 webviews (with libsoup 3 for
# scheme headers), the ayatana indicator for the tray, and Xlib for seeing the display go.
pkg_check_modules(OV_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(OV_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(OV_INDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(OV_X11 REQUIRED IMPORTED_TARGET x11)
set(OV_LINUX_PORT_DEPS PkgConfig::OV_GTK PkgConfig::OV_WEBKIT PkgConfig::OV_INDICATOR PkgConfig::OV_X11)
# Toasts through the notification server, credentials through the Secret Service.
pkg_check_modules(OV_NOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(OV_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
list(APPEND OV_LINUX_PORT_DEPS PkgConfig::OV_NOTIFY PkgConfig::OV_SECRET)

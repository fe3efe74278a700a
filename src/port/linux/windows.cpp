// Native windows: a GtkWindow holding one WebKitWebView.
#include <cmath>
#include <memory>

#include "port/event_loop.h"
#include "port/linux/image_pixbuf.h"
#include "port/linux/ipc_bridge.h"
#include "port/linux/menus.h"
#include "port/linux/toolkit.h"
#include "port/linux/webview_hooks_internal.h"
#include "port/linux/webview_navigation.h"
#include "port/linux/window_registry.h"
#include "port/linux/window_x11.h"
#include "port/linux/zoom_keys.h"
#include "port/window.h"

namespace port {
namespace {

using linux_port::LinuxWindow;
using linux_port::data_id;
using linux_port::existing_window;
using linux_port::find_window;
using linux_port::id_data;

// Brings a requested size into the range 1 to 32767: 800.5 becomes 801, 0.4 and negative sizes
// become 1, and 50000 becomes 32767. NaN and both infinities give 1, as that test comes first; the
// limits also keep lround's result within an int.
int pixels(double logical) {
  if (!std::isfinite(logical) || logical < 1) return 1;
  if (logical > 32767) return 32767;
  return static_cast<int>(std::lround(logical));
}

// The close button's question: true when the window may go. The callback may destroy
// the window itself; it is then gone either way.
bool close_allowed(WindowId id) {
  LinuxWindow* window = find_window(id);
  if (!window || window->destroying) return false;
  // Copied, since the callback may destroy the window and free the entry that holds the original.
  auto ask = window->callbacks.close_requested;
  bool allowed = !ask || ask();
  LinuxWindow* still = find_window(id);
  return allowed && still && !still->destroying;
}

// When the callback has destroyed the window itself, close_allowed says false and this answers
// TRUE, so GTK doesn't go on to destroy it a second time.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  // TRUE keeps the window; FALSE lets GTK destroy it.
  return close_allowed(data_id(data)) ? FALSE : TRUE;
}

// Takes the entry apart when GTK destroys the window, whether the close button, destroy_window or
// request_window_close led to it. GTK's own teardown of the children runs after this handler, so
// the view can still be used here. A repeated destroy signal finds no entry and returns.
void on_destroy(GtkWidget*, gpointer data) {
  WindowId id = data_id(data);
  LinuxWindow* window = find_window(id);
  if (!window) return;
  // Set before anything is released: handlers that run during the teardown look the window up, see
  // this and leave.
  window->destroying = true;
  linux_port::release_ipc_bridge(*window);
  // Matches handlers by their user data, the id. The realize handler carries a RealizedSettings
  // pointer instead, so it is not among them.
  g_signal_handlers_disconnect_by_data(window->view, data);
  g_signal_handlers_disconnect_by_data(window->window, data);
  // Gives up the reference create_window kept from make_content_manager. The bridge is released
  // earlier, while the content manager is still held.
  g_object_unref(window->content);
  if (window->popup) {
    gtk_widget_destroy(window->popup);
    g_object_unref(window->popup);
  }
  // Copied out because forget_window deletes the entry `window` points to. It is called last, when
  // the id is already out of the table, so port functions the program calls with that id from
  // inside it answer that there is no such window.
  auto destroyed = window->callbacks.destroyed;
  linux_port::forget_window(id);
  if (destroyed) destroyed();
}

void on_active_changed(GObject* object, GParamSpec*, gpointer data) {
  LinuxWindow* window = find_window(data_id(data));
  if (!window || window->destroying) return;
  bool active = gtk_window_is_active(GTK_WINDOW(object));
  // The property can be notified without a change; only a real switch is reported. `active` starts
  // false, so the first report is of gaining focus.
  if (active == window->active) return;
  window->active = active;
  auto report = window->callbacks.focus_changed;
  if (report) report(active);
}

// What the window manager is told once the window has its GDK window.
struct RealizedSettings {
  bool resizable, maximizable, minimizable, closable;
  std::optional<std::string> window_classname;
};

// Runs once GTK has created the GDK window, which the class name and the function hints are both
// written to. `data` belongs to the signal connection, so it is not freed here and can be read
// again if the window is realized anew.
void on_realize(GtkWidget* widget, gpointer data) {
  auto* functions = static_cast<RealizedSettings*>(data);
  if (functions->window_classname) linux_port::set_window_class(widget, *functions->window_classname);
  int removed = 0;
  if (!functions->resizable) removed |= GDK_FUNC_RESIZE;
  if (!functions->maximizable) removed |= GDK_FUNC_MAXIMIZE;
  if (!functions->minimizable) removed |= GDK_FUNC_MINIMIZE;
  if (!functions->closable) removed |= GDK_FUNC_CLOSE;
  if (removed == 0) return;
  // With GDK_FUNC_ALL set, the other bits name what is taken away: ALL | RESIZE offers everything
  // but resizing. When nothing is removed, the return above leaves the window manager its
  // defaults.
  gdk_window_set_functions(gtk_widget_get_window(widget),
                           static_cast<GdkWMFunction>(GDK_FUNC_ALL | removed));
}

// Expects a window that is not realized yet: the visual has to be chosen before then, and the
// realize handler connected at the end would miss its signal.
void apply_window_options(GtkWindow* window, GtkWidget* view, const NativeWindowOptions& options) {
  gtk_window_set_title(window, linux_port::valid_utf8(options.title).c_str());
  gtk_window_set_default_size(window, pixels(options.width), pixels(options.height));
  if (!options.resizable) {
    // A window that can't be resized takes its content's size, not its default size.
    gtk_widget_set_size_request(view, pixels(options.width), pixels(options.height));
  }
  GdkGeometry geometry{};
  int hints = 0;
  // The hint covers width and height together, so a missing minimum becomes 1: min_width 400 alone
  // gives 400 by 1. The maximums below do the same with 32767. The hint bits tell GTK which of the
  // pairs to heed.
  if (options.min_width || options.min_height) {
    geometry.min_width = options.min_width ? pixels(*options.min_width) : 1;
    geometry.min_height = options.min_height ? pixels(*options.min_height) : 1;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (options.max_width || options.max_height) {
    geometry.max_width = options.max_width ? pixels(*options.max_width) : 32767;
    geometry.max_height = options.max_height ? pixels(*options.max_height) : 32767;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  if (options.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // One coordinate is enough and the other becomes 0: x 100.6 alone moves the window to 101, 0.
  // Positions don't go through pixels(), which would turn negative ones into 1.
  if (options.x || options.y) {
    gtk_window_move(window, options.x ? static_cast<int>(std::lround(*options.x)) : 0,
                    options.y ? static_cast<int>(std::lround(*options.y)) : 0);
  }
  gtk_window_set_resizable(window, options.resizable);
  gtk_window_set_deletable(window, options.closable);
  gtk_window_set_decorated(window, options.decorations);
  gtk_window_set_keep_above(window, options.always_on_top);
  // Above and below at once mean nothing to window managers; above wins.
  if (options.always_on_bottom && !options.always_on_top) gtk_window_set_keep_below(window, TRUE);
  if (options.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
  // A window that can't take the focus doesn't ask for it when it appears, whatever `focus` says.
  gtk_window_set_focus_on_map(window, options.focus && options.focusable);
  gtk_window_set_accept_focus(window, options.focusable);
  if (options.transparent) {
    // See-through needs a visual with alpha (there is none without a compositor) and a
    // window that paints no background of its own.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window)))) {
      gtk_widget_set_visual(GTK_WIDGET(window), visual);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }
  // content_protected: X11 has no way to keep a window out of other programs' captures.
  // shadow: the window manager draws the frame and its shadow; GTK draws one only for
  // client-side frames, which this port doesn't make.
  if (options.maximized) gtk_window_maximize(window);
  if (options.fullscreen) gtk_window_fullscreen(window);
  if (options.icon) {
    if (GdkPixbuf* icon = linux_port::pixbuf_from_image(*options.icon)) {
      gtk_window_set_icon(window, icon);
      // The window holds its own reference to the icon, so this one is dropped.
      g_object_unref(icon);
    }
  }
  // Holds copies, because a hidden window may be realized long after `options` is gone. The
  // connection owns the object: its destroy notify deletes it when the handler is removed, at the
  // latest with the window.
  auto* functions = new RealizedSettings{options.resizable, options.maximizable, options.minimizable,
                                          options.closable, options.window_classname};
  g_signal_connect_data(window, "realize", G_CALLBACK(on_realize), functions,
                        [](gpointer data, GClosure*) { delete static_cast<RealizedSettings*>(data); },
                        GConnectFlags(0));
}

// GTK writes the desktop's variant again whenever the window's style is updated (on
// showing it, on a theme change), so the window's own goes on after each time.
void on_style_updated(GtkWidget* widget, gpointer data) {
  if (LinuxWindow* window = find_window(data_id(data)); window && window->theme) {
    linux_port::set_theme_variant(widget, *window->theme);
  }
}

// GDK wants channels from 0 to 1 where Colour counts to 255: 51 becomes 0.2 and 255 becomes 1.
// Alpha 0 is fully see-through.
GdkRGBA rgba(const Colour& colour) {
  return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
}

// TRUE ends the key's handling, so the page doesn't get it; a key that is no zoom step returns
// FALSE and goes on to the webview. The current level is read from the view each time, so no
// second copy of it has to be kept in step.
gboolean on_zoom_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  LinuxWindow* window = find_window(data_id(data));
  if (!window || window->destroying) return FALSE;
  auto step = linux_port::zoom_step_for_key(event->keyval, static_cast<GdkModifierType>(event->state));
  if (!step) return FALSE;
  double level = webkit_web_view_get_zoom_level(window->view);
  webkit_web_view_set_zoom_level(window->view, linux_port::next_zoom_level(level, *step));
  return TRUE;
}

// The view comes back with a floating reference: the container it is packed into takes that over,
// and a caller that gives up before then must sink and release it.
WebKitWebView* make_webview(const NativeWebviewOptions& options, WebKitWebContext* context,
                            WebKitUserContentManager* content) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.devtools);
  // Off for the page's markup only: the bridge and the program's own scripts are not the
  // page's and keep running.
  if (options.javascript_disabled) webkit_settings_set_enable_javascript_markup(settings, FALSE);
  // Microphone and camera requests reach the permission hook only with media streams on.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  if (options.user_agent) {
    webkit_settings_set_user_agent(settings, linux_port::valid_utf8(*options.user_agent).c_str());
  }
  // The context, the content manager and the ephemeral flag can be given only at construction, so
  // they are passed as properties here and not set afterwards. The view then keeps its own
  // reference to the settings.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-ephemeral", options.incognito ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  return view;
}

}  // namespace

// The order matters: checks first, then the webview, the GtkWindow, the table entry whose id the
// signals carry, the signals, and the load last. Each failure returns before the GtkWindow is
// made, so none leaves a window on screen or an entry in the table.
base::Result<WindowId> create_window(const NativeWindowOptions& window_options,
                                     const NativeWebviewOptions& webview_options,
                                     WindowCallbacks callbacks) {
  auto on_ui = linux_port::require_ui_thread("create_window");
  if (!on_ui) return base::fail(on_ui.error());
  if (!linux_port::toolkit_ready()) return base::fail(linux_port::kNoDisplayText);

  LinuxWindow* parent = nullptr;
  if (window_options.parent) {
    parent = find_window(*window_options.parent);
    if (!parent || parent->destroying) return base::fail("the parent window is gone");
  }
  // An incognito webview keeps no data, so a data folder would hold nothing of it.
  auto context = linux_port::web_context_for(webview_options.incognito ? std::nullopt : webview_options.data_directory,
                                             webview_options.incognito ? std::nullopt : webview_options.proxy_url);
  if (!context) return base::fail(context.error());

  auto entry = std::make_unique<LinuxWindow>();
  entry->callbacks = std::move(callbacks);
  entry->content = linux_port::make_content_manager(webview_options.top_frame_scripts);
  entry->view = make_webview(webview_options, *context, entry->content);
  // The context was asked for without the proxy when the webview is incognito, so the proxy is put
  // on the view itself.
  if (webview_options.incognito && webview_options.proxy_url) {
    if (auto proxied = linux_port::webview_proxy(entry->view, *webview_options.proxy_url); !proxied) {
      // No container has taken the view yet: sinking turns its floating reference into an owned
      // one, which the next line releases. The content manager is released here too, since
      // on_destroy won't run for an entry that never reached the table.
      g_object_ref_sink(entry->view);
      g_object_unref(entry->view);
      g_object_unref(entry->content);
      return base::fail(proxied.error());
    }
  }
  // A given colour wins, even in a transparent window. Without one, a transparent window gets
  // alpha 0, as the view would otherwise paint its own background over the see-through window.
  if (webview_options.background_colour || window_options.transparent) {
    GdkRGBA background = rgba(webview_options.background_colour.value_or(Colour{0, 0, 0, 0}));
    webkit_web_view_set_background_color(entry->view, &background);
  }
  entry->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  apply_window_options(GTK_WINDOW(entry->window), GTK_WIDGET(entry->view), window_options);
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(entry->window), GTK_WINDOW(parent->window));
  entry->maximizable = window_options.maximizable;
  entry->minimizable = window_options.minimizable;
  entry->always_on_top = window_options.always_on_top;
  entry->theme = window_options.theme;
  entry->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed from the end, so the menu bar that set_window_menu may later pack from the start lands
  // above it. The view expands into the space the bar leaves.
  gtk_box_pack_end(GTK_BOX(entry->box), GTK_WIDGET(entry->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(entry->window), entry->box);

  // Stays valid after the move below: the table takes over the same object, not a copy of it.
  LinuxWindow* window = entry.get();
  WindowId id = linux_port::add_window(std::move(entry));
  gpointer data = id_data(id);
  g_signal_connect(window->window, "delete-event", G_CALLBACK(on_delete_event), data);
  g_signal_connect(window->window, "destroy", G_CALLBACK(on_destroy), data);
  g_signal_connect(window->window, "notify::is-active", G_CALLBACK(on_active_changed), data);
  // Only a window with a theme of its own needs these. A style update before the window is
  // realized finds no X11 window to write to; the map handler makes up for that.
  if (window_options.theme) {
    g_signal_connect_after(window->window, "style-updated", G_CALLBACK(on_style_updated), data);
    g_signal_connect_after(window->window, "map", G_CALLBACK(on_style_updated), data);
  }
  // Before the webview sees the keys, so the page can't take them back.
  if (webview_options.zoom_hotkeys_enabled) {
    g_signal_connect(window->window, "key-press-event", G_CALLBACK(on_zoom_key), data);
  }
  linux_port::connect_ipc_bridge(*window);
  linux_port::connect_navigation(*window);
  linux_port::connect_webview_hooks(*window);

  // Showing a window doesn't show its children, so these two are shown even when the window starts
  // hidden. show_window then has only the top level to show.
  gtk_widget_show(GTK_WIDGET(window->view));
  gtk_widget_show(window->box);
  if (window_options.visible) gtk_widget_show(window->window);
  // Comes after the signals are connected, so page_load hears of the first page. A window that
  // starts hidden loads it as well.
  linux_port::load_without_asking(*window, webview_options.url);
  return id;
}

// For a window created hidden, the first call also realizes it, which runs on_realize.
base::Result<void> show_window(WindowId id) {
  auto window = existing_window(id, "show_window");
  if (!window) return base::fail(window.error());
  gtk_widget_show((*window)->window);
  return base::ok();
}

// The page, the table entry and the id all stay, so show_window can bring the window back.
base::Result<void> hide_window(WindowId id) {
  auto window = existing_window(id, "hide_window");
  if (!window) return base::fail(window.error());
  gtk_widget_hide((*window)->window);
  return base::ok();
}

// This is a request to the window manager: ok means it was made, not that the window is back
// already.
base::Result<void> unminimize_window(WindowId id) {
  auto window = existing_window(id, "unminimize_window");
  if (!window) return base::fail(window.error());
  gtk_window_deiconify(GTK_WINDOW((*window)->window));
  return base::ok();
}

base::Result<void> focus_window(WindowId id) {
  auto window = existing_window(id, "focus_window");
  if (!window) return base::fail(window.error());
  // Presenting a hidden window would show it; focus alone never does.
  if (gtk_widget_get_visible((*window)->window)) gtk_window_present(GTK_WINDOW((*window)->window));
  return base::ok();
}

base::Result<void> request_window_close(WindowId id) {
  auto window = existing_window(id, "request_window_close");
  if (!window) return base::fail(window.error());
  // As the close button: asked on a later turn, not inside the caller.
  return run_on_main_thread([id] {
    // The window may be gone before this turn comes, so the id is captured and not the pointer;
    // close_allowed then says false. The result handed to the caller was settled earlier and
    // doesn't tell whether the window closed.
    if (!close_allowed(id)) return;
    if (LinuxWindow* still = find_window(id)) gtk_widget_destroy(still->window);
  });
}

// Goes ahead without asking close_requested. on_destroy runs inside this call, so by the time it
// returns the destroyed callback has been called and the id is no longer known.
base::Result<void> destroy_window(WindowId id) {
  auto window = existing_window(id, "destroy_window");
  if (!window) return base::fail(window.error());
  gtk_widget_destroy((*window)->window);
  return base::ok();
}

base::Result<void> set_window_title(WindowId id, const std::string& title) {
  auto window = existing_window(id, "set_window_title");
  if (!window) return base::fail(window.error());
  gtk_window_set_title(GTK_WINDOW((*window)->window), linux_port::valid_utf8(title).c_str());
  return base::ok();
}

// Hands the script over without a completion callback: ok doesn't mean it has run, and neither its
// value nor its errors are reported.
base::Result<void> evaluate_script(WindowId id, const std::string& script) {
  auto window = existing_window(id, "evaluate_script");
  if (!window) return base::fail(window.error());
  std::string source = linux_port::valid_utf8(script);
  webkit_web_view_evaluate_javascript((*window)->view, source.c_str(), static_cast<gssize>(source.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return base::ok();
}

// The navigation hook isn't asked, and own_load_pending also lets the address through that a
// redirect leads to.
base::Result<void> navigate(WindowId id, const std::string& url) {
  auto window = existing_window(id, "navigate");
  if (!window) return base::fail(window.error());
  linux_port::load_without_asking(**window, url);
  return base::ok();
}

// Gives an empty string while the view has no address.
base::Result<std::string> webview_url(WindowId id) {
  auto window = existing_window(id, "webview_url");
  if (!window) return base::fail(window.error());
  const gchar* uri = webkit_web_view_get_uri((*window)->view);
  return std::string(uri ? uri : "");
}

}  // namespace port

namespace port {
namespace {

// GDK counts in logical units and the port's facts in device pixels: at scale 2, x -50 becomes
// -100. Negative positions are kept, as a window can lie partly off the screen.
std::int32_t scaled(int logical, int scale) { return static_cast<std::int32_t>(logical) * scale; }
// Zero or less gives 0, since a negative size cast to unsigned would come out huge.
std::uint32_t scaled_size(int logical, int scale) { return logical > 0 ? static_cast<std::uint32_t>(logical * scale) : 0; }

// Dark when the application preference is set or the theme's name contains "dark" in upper or
// lower case, so Adwaita-dark counts. Without GTK settings the answer is light.
Theme desktop_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return Theme::light;
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  // g_object_get hands out a copy of the name, which is ours to free once it is in the string.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
  std::string name = theme_name ? theme_name : "";
  g_free(theme_name);
  for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
  bool dark = prefer_dark || name.find("dark") != std::string::npos;
  return dark ? Theme::dark : Theme::light;
}

// The geometry is the whole monitor and the work area what panels and docks leave of it. Both are
// multiplied by this monitor's own scale: 1920 by 1080 logical units at scale 2 give 3840 by 2160.
Monitor monitor_facts(GdkMonitor* monitor) {
  Monitor facts;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  facts.position = {scaled(area.x, scale), scaled(area.y, scale)};
  facts.size = {scaled_size(area.width, scale), scaled_size(area.height, scale)};
  gdk_monitor_get_workarea(monitor, &area);
  facts.work_position = {scaled(area.x, scale), scaled(area.y, scale)};
  facts.work_size = {scaled_size(area.width, scale), scaled_size(area.height, scale)};
  facts.scale_factor = scale;
  facts.primary = gdk_monitor_is_primary(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  facts.name = model ? model : "";
  return facts;
}

}  // namespace

// Draws on the GDK window for geometry and state, on the GTK widgets for their settings, and on
// the table entry for what was only recorded at creation.
base::Result<WindowFacts> window_facts(WindowId id) {
  auto found = existing_window(id, "window_facts");
  if (!found) return base::fail(found.error());
  LinuxWindow* window = *found;
  GtkWindow* gtk = GTK_WINDOW(window->window);
  WindowFacts facts;
  const gchar* title = gtk_window_get_title(gtk);
  facts.title = title ? title : "";
  int scale = gtk_widget_get_scale_factor(window->window);
  facts.scale_factor = scale;
  GdkWindow* native = gtk_widget_get_window(window->window);
  if (native) {
    int x = 0, y = 0;
    // The inner area holds the menu bar and the webview; the outer one adds the frame the window
    // manager draws around them.
    gdk_window_get_origin(native, &x, &y);
    facts.inner_position = {scaled(x, scale), scaled(y, scale)};
    facts.inner_size = {scaled_size(gdk_window_get_width(native), scale), scaled_size(gdk_window_get_height(native), scale)};
    GdkRectangle frame{};
    gdk_window_get_frame_extents(native, &frame);
    facts.outer_position = {scaled(frame.x, scale), scaled(frame.y, scale)};
    facts.outer_size = {scaled_size(frame.width, scale), scaled_size(frame.height, scale)};
    GdkWindowState state = gdk_window_get_state(native);
    facts.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
    facts.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
    facts.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
  } else {
    // Not realized yet (never shown): what it will be made with.
    int width = 0, height = 0;
    // apply_window_options set this size, so it is at least 1 by 1. No frame exists yet, so outer
    // equals inner, while positions and state flags keep the values WindowFacts starts with.
    gtk_window_get_default_size(gtk, &width, &height);
    facts.inner_size = {scaled_size(width, scale), scaled_size(height, scale)};
    facts.outer_size = facts.inner_size;
  }
  GtkAllocation view{};
  // Measured from the corner of the inner area: below a menu bar 25 units high at scale 2, the
  // webview's y is 50.
  gtk_widget_get_allocation(GTK_WIDGET(window->view), &view);
  facts.webview_position = {scaled(view.x, scale), scaled(view.y, scale)};
  facts.webview_size = {scaled_size(view.width, scale), scaled_size(view.height, scale)};
  facts.focused = gtk_window_is_active(gtk);
  facts.decorated = gtk_window_get_decorated(gtk);
  facts.resizable = gtk_window_get_resizable(gtk);
  facts.maximizable = window->maximizable;
  facts.minimizable = window->minimizable;
  facts.closable = gtk_window_get_deletable(gtk);
  facts.visible = gtk_widget_get_visible(window->window);
  facts.enabled = gtk_widget_get_sensitive(window->window);
  facts.always_on_top = window->always_on_top;
  // A window without a theme of its own reports the desktop's as it is at this call, not as it was
  // at creation.
  facts.theme = window->theme.value_or(desktop_theme());
  return facts;
}

base::Result<std::vector<Monitor>> list_monitors() {
  auto on_ui = linux_port::require_ui_thread("list_monitors");
  if (!on_ui) return base::fail(on_ui.error());
  if (!linux_port::toolkit_ready()) return base::fail(linux_port::kNoDisplayText);
  GdkDisplay* display = gdk_display_get_default();
  std::vector<Monitor> monitors;
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    // A null monitor is skipped, so the list can be shorter than `count`, or empty.
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) monitors.push_back(monitor_facts(monitor));
  }
  // X servers without RandR outputs name no primary; the first monitor stands in.
  bool any_primary = false;
  for (const auto& monitor : monitors) any_primary = any_primary || monitor.primary;
  if (!any_primary && !monitors.empty()) monitors.front().primary = true;
  return monitors;
}

base::Result<PixelPoint> cursor_position() {
  auto on_ui = linux_port::require_ui_thread("cursor_position");
  if (!on_ui) return base::fail(on_ui.error());
  if (!linux_port::toolkit_ready()) return base::fail(linux_port::kNoDisplayText);
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return base::fail("the desktop has no pointer");
  GdkScreen* screen = nullptr;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, &screen, &x, &y);
  int scale = 1;
  // The pointer's place is in logical units, so it is scaled by the monitor under it: 960, 540 at
  // scale 2 gives 1920, 1080. Without a monitor there the scale stays 1.
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y)) scale = gdk_monitor_get_scale_factor(monitor);
  return PixelPoint{scaled(x, scale), scaled(y, scale)};
}

base::Result<void> toggle_maximize(WindowId id) {
  auto window = existing_window(id, "toggle_maximize");
  if (!window) return base::fail(window.error());
  GtkWindow* gtk = GTK_WINDOW((*window)->window);
  // The window manager carries the change out later, so this state may not change at once: a
  // second call made before then can see the old one and repeat the same request.
  if (gtk_window_is_maximized(gtk)) {
    gtk_window_unmaximize(gtk);
  } else {
    gtk_window_maximize(gtk);
  }
  return base::ok();
}

base::Result<void> toggle_devtools(WindowId id) {
  auto window = existing_window(id, "toggle_devtools");
  if (!window) return base::fail(window.error());
  WebKitSettings* settings = webkit_web_view_get_settings((*window)->view);
  // make_webview set this from the devtools option, so a webview made without it gets an error
  // here and no inspector.
  if (!webkit_settings_get_enable_developer_extras(settings)) {
    return base::fail("the webview was made without developer tools");
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector((*window)->view);
  // The inspector's own view stands for its being open: null means there is nothing to close.
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return base::ok();
}

base::Result<void> set_window_menu(WindowId id, const std::vector<MenuEntry>& entries,
                                   std::function<void(const std::string&)> chosen) {
  auto found = existing_window(id, "set_window_menu");
  if (!found) return base::fail(found.error());
  LinuxWindow* window = *found;
  // The old bar goes first, so an empty list of entries simply removes the menu. The pointer is
  // cleared because the return below would otherwise leave it pointing at a destroyed widget.
  if (window->menu_bar) {
    gtk_widget_destroy(window->menu_bar);
    window->menu_bar = nullptr;
  }
  if (entries.empty()) return base::ok();
  window->menu_bar = gtk_menu_bar_new();
  // The callback is held by a shared pointer, so it can live on after this call for as long as the
  // menu needs it.
  linux_port::append_menu_entries(GTK_MENU_SHELL(window->menu_bar), entries,
                                  std::make_shared<linux_port::MenuChosen>(std::move(chosen)), nullptr);
  gtk_box_pack_start(GTK_BOX(window->box), window->menu_bar, FALSE, FALSE, 0);
  gtk_widget_show_all(window->menu_bar);
  return base::ok();
}

base::Result<void> popup_menu(WindowId id, const std::vector<MenuEntry>& entries, std::optional<PixelPoint> at,
                              std::function<void(const std::string&)> chosen) {
  auto found = existing_window(id, "popup_menu");
  if (!found) return base::fail(found.error());
  LinuxWindow* window = *found;
  GdkWindow* native = gtk_widget_get_window(window->window);
  // Checked before the previous pop-up is touched, so a call that fails here leaves that one as it
  // was.
  if (!native) return base::fail("the window is not shown");
  // The previous menu is kept until now because popping one up returns at once and the choice
  // arrives later.
  if (window->popup) {
    gtk_widget_destroy(window->popup);
    g_object_unref(window->popup);
  }
  window->popup = gtk_menu_new();
  // This reference of our own keeps the pointer valid even after the menu closes; the next pop-up
  // or on_destroy gives it up.
  g_object_ref_sink(window->popup);
  linux_port::append_menu_entries(GTK_MENU_SHELL(window->popup), entries,
                                  std::make_shared<linux_port::MenuChosen>(std::move(chosen)), nullptr);
  gtk_menu_attach_to_widget(GTK_MENU(window->popup), window->window, nullptr);
  if (at) {
    int scale = gtk_widget_get_scale_factor(window->window);
    // `at` counts device pixels from the inner area's corner and GDK wants logical units: 301, 200
    // at scale 2 gives 150, 100, the remainder dropped. The menu's top left corner is put on that
    // point.
    GdkRectangle point{at->x / scale, at->y / scale, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(window->popup), native, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(window->popup), nullptr);
  }
  return base::ok();
}

}  // namespace port

/*
 * Puts the webview's page loads to the program's callbacks and remembers the outcome between
 * signals. Three fields of LinuxWindow carry that memory: own_load_pending marks a load the
 * program began, allowed_url the address last let through, and latest_navigation_url what a
 * starting load is reported with. A callback may destroy the window, so each one is run from a
 * copy, and refused_by_hook looks the window up again before touching it.
 */
#include "port/linux/webview_navigation.h"

#include <string>

namespace port::linux_port {
namespace {

// Asks the navigation hook; no hook lets everything through.
bool navigation_allowed(LinuxWindow& window, const std::string& url) {
  auto ask = window.callbacks.navigation_requested;
  return !ask || ask(url);
}

// Puts `url` to the hook: true when the decision was answered with a refusal (the
// hook said no, or the window went away meanwhile), false to let the engine go on.
bool refused_by_hook(LinuxWindow& window, const std::string& url, WebKitPolicyDecision* decision) {
  // Taken before the hook runs: afterwards `window` may refer to a freed object, and only a fresh
  // lookup by id can tell.
  WindowId id = window.id;
  bool allowed = navigation_allowed(window, url);
  LinuxWindow* still = find_window(id);
  if (!allowed || !still || still->destroying) {
    webkit_policy_decision_ignore(decision);
    return true;
  }
  // Lets decide_response recognise the same address and not ask a second time.
  still->allowed_url = url;
  return false;
}

gboolean decide_navigation(LinuxWindow& window, WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string url = uri ? uri : "";
  bool user_started = webkit_navigation_action_is_user_gesture(action) ||
                      webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_OTHER;
  if (user_started && refused_by_hook(window, url, WEBKIT_POLICY_DECISION(decision))) return TRUE;
  // Reached only while the window still exists, because refused_by_hook returns true otherwise.
  window.latest_navigation_url = url;
  return FALSE;
}

gboolean decide_response(LinuxWindow& window, WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
  const gchar* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  std::string url = uri ? uri : "";
  // A clicked link to page A was asked about already, so response A passes. If the server
  // redirected to page B, B differs from allowed_url and the hook is asked. The pending flag
  // covers one top-frame document, redirects included, and is then spent.
  if (window.own_load_pending || url == window.allowed_url) {
    window.own_load_pending = false;
    window.allowed_url = url;
    return FALSE;
  }
  return refused_by_hook(window, url, WEBKIT_POLICY_DECISION(decision)) ? TRUE : FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  LinuxWindow* window = find_window(data_id(data));
  if (!window || window->destroying) return FALSE;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation(*window, WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(*window, WEBKIT_RESPONSE_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // Let it reach "create", which asks the hook once and never makes the window.
      return FALSE;
  }
  return FALSE;
}

// The hook's answer is dropped: null refuses the new view either way.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  LinuxWindow* window = find_window(data_id(data));
  if (!window || window->destroying) return nullptr;
  auto ask = window->callbacks.new_window_requested;
  if (ask) {
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    (void)ask(uri ? uri : "");
  }
  return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  LinuxWindow* window = find_window(data_id(data));
  if (!window || window->destroying) return;
  // A load that fails before its response also ends in FINISHED, so the flag can't linger and let
  // a later page through unasked. This stands before the page_load check because it is needed
  // without a callback too.
  if (event == WEBKIT_LOAD_FINISHED) window->own_load_pending = false;
  if (!window->callbacks.page_load) return;
  auto report = window->callbacks.page_load;
  if (event == WEBKIT_LOAD_STARTED) {
    // The view still shows the old address while the new load starts.
    std::string url = window->latest_navigation_url;
    if (url.empty()) {
      const gchar* uri = webkit_web_view_get_uri(view);
      url = uri ? uri : "";
    }
    report(PageLoadStage::started, url);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    const gchar* uri = webkit_web_view_get_uri(view);
    report(PageLoadStage::finished, uri ? uri : "");
  }
}

}  // namespace

void connect_navigation(LinuxWindow& window) {
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), id_data(window.id));
  g_signal_connect(window.view, "create", G_CALLBACK(on_create), id_data(window.id));
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), id_data(window.id));
}

void load_without_asking(LinuxWindow& window, const std::string& url) {
  // Both are set before the load begins, since the signals it raises read them.
  window.own_load_pending = true;
  window.latest_navigation_url = url;
  webkit_web_view_load_uri(window.view, url.c_str());
}

}  // namespace port::linux_port

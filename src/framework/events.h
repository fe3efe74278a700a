#pragma once
// Events to pages: a name of the form <area>://<name> and a JSON payload, delivered to
// the listeners of every window or of one window.
//
// Threads: any thread; delivery happens on the UI thread.
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "framework/app.h"

namespace framework {

// True for names made of ASCII letters, digits and "-", "/", ":", "_".
bool is_valid_event_name(const std::string& name);

// Sends the event to every window.
base::Result<void> emit(const App& app, const std::string& event, const base::Json& payload);
// Sends the event to every window, its payload the very JSON text given.
base::Result<void> emit_text(const App& app, const std::string& event, const base::JsonText& payload);
// Sends the event to the window `label` only; fails when there is none.
base::Result<void> emit_to(const App& app, const std::string& label, const std::string& event,
                           const base::Json& payload);
// As emit_to, the payload's keys reaching the page in the order they were put.
base::Result<void> emit_ordered_to(const App& app, const std::string& label, const std::string& event,
                           const base::OrderedJson& payload);

}  // namespace framework

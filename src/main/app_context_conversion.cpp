/*
 * Turns the compiled-in configuration into the structures the framework is started with. Small
 * helpers each translate one enum, colour or margin; window_options applies them to a single
 * window, and to_build_context runs it for each configured window before adding identity, icon,
 * asset handler, plugin settings and access gate. Data flows one way, and the configuration is
 * only read. The asset handler runs later than the conversion, so it captures what it needs
 * instead of referring back to the context passed in.
 */
#include "main/app_context_conversion.h"

#include <variant>

#include "access/invoke_gate.h"
#include "config/app_context.h"
#include "config/deployment.h"
#include "config/serve_asset.h"
#include "framework/uri_schemes.h"

namespace shell {

namespace {

port::Colour colour(const config::Colour& c) { return port::Colour{c.red, c.green, c.blue, c.alpha}; }

// An absent colour stays absent instead of turning into a concrete one such as black, so the
// framework can still tell that none was configured. The inner call picks the overload above,
// because *c is a plain colour.
std::optional<port::Colour> colour(const std::optional<config::Colour>& c) {
  if (!c) return std::nullopt;
  return colour(*c);
}

// On, off, or on with a margin: off is the same as absent, on is a margin of nothing.
std::optional<framework::LogicalSize> overflow_margin(const std::optional<config::PreventOverflow>& setting) {
  if (!setting) return std::nullopt;
  // The optional says whether the setting was given, the variant inside it whether that is a
  // switch or a size. get_if returns null for a size, so the pointer tests the kind and *on the
  // value. A size of 20 by 10 skips this block and comes out below as 20 by 10.
  if (const bool* on = std::get_if<bool>(&*setting)) {
    if (!*on) return std::nullopt;
    return framework::LogicalSize{};
  }
  const auto& margin = std::get<config::LogicalSize>(*setting);
  return framework::LogicalSize{margin.width, margin.height};
}

// A two-way choice: whatever isn't dark becomes light, so a further configured theme would need a
// case of its own here.
port::Theme theme(config::Theme theme) { return theme == config::Theme::dark ? port::Theme::dark : port::Theme::light; }

framework::TitleBarStyle title_bar_style(config::TitleBarStyle style) {
  switch (style) {
    case config::TitleBarStyle::visible: return framework::TitleBarStyle::visible;
    case config::TitleBarStyle::transparent: return framework::TitleBarStyle::transparent;
    case config::TitleBarStyle::overlay: return framework::TitleBarStyle::overlay;
  }
  // Reached only by a value that is none of the enumerators. The switch has no default label, so a
  // compiler can still warn when a new style is left out above.
  return framework::TitleBarStyle::visible;
}

framework::ScrollBarStyle scroll_bar_style(config::ScrollBarStyle style) {
  return style == config::ScrollBarStyle::fluent_overlay ? framework::ScrollBarStyle::fluent_overlay
                                                         : framework::ScrollBarStyle::standard;
}

framework::BackgroundThrottling background_throttling(config::BackgroundThrottling policy) {
  switch (policy) {
    case config::BackgroundThrottling::disabled: return framework::BackgroundThrottling::disabled;
    case config::BackgroundThrottling::suspend: return framework::BackgroundThrottling::suspend;
    case config::BackgroundThrottling::throttle: return framework::BackgroundThrottling::throttle;
  }
  // As with the title bar, a value outside the enumerators gets a fixed answer, here throttle.
  return framework::BackgroundThrottling::throttle;
}

// Only the colour needs converting; the effects, state and radius are handed over as the
// configuration holds them.
framework::WindowEffects window_effects(const config::WindowEffects& effects) {
  return framework::WindowEffects{effects.effects, effects.state, effects.radius, colour(effects.colour)};
}

}  // namespace

// Copies setting by setting, with no check of one against another, such as a minimum width against
// a maximum. A setting added to the configuration has no effect until it gets a line here, because
// the framework's default then stays in place.
framework::WindowOptions window_options(const config::WindowSpec& spec) {
  framework::WindowOptions options;
  options.label = spec.label;
  options.create = spec.create;
  options.url = spec.url.value;
  options.user_agent = spec.user_agent;
  options.drag_drop_enabled = spec.drag_drop_enabled;
  options.center = spec.center;
  options.x = spec.x;
  options.y = spec.y;
  options.width = spec.width;
  options.height = spec.height;
  options.min_width = spec.min_width;
  options.min_height = spec.min_height;
  options.max_width = spec.max_width;
  options.max_height = spec.max_height;
  options.prevent_overflow = overflow_margin(spec.prevent_overflow);
  options.resizable = spec.resizable;
  options.maximizable = spec.maximizable;
  options.minimizable = spec.minimizable;
  options.closable = spec.closable;
  options.title = spec.title;
  options.fullscreen = spec.fullscreen;
  options.focus = spec.focus;
  options.focusable = spec.focusable;
  options.transparent = spec.transparent;
  options.maximized = spec.maximized;
  options.visible = spec.visible;
  options.decorations = spec.decorations;
  options.always_on_bottom = spec.always_on_bottom;
  options.always_on_top = spec.always_on_top;
  options.visible_on_all_workspaces = spec.visible_on_all_workspaces;
  options.content_protected = spec.content_protected;
  options.skip_taskbar = spec.skip_taskbar;
  options.window_classname = spec.window_classname;
  // Assigned only when configured, so otherwise the value that WindowOptions starts with is kept.
  // The traffic light position, window effects and background throttling below follow the same
  // rule.
  if (spec.theme) options.theme = theme(*spec.theme);
  options.title_bar_style = title_bar_style(spec.title_bar_style);
  if (spec.traffic_light_position) {
    options.traffic_light_position = framework::LogicalPosition{spec.traffic_light_position->x,
                                                                spec.traffic_light_position->y};
  }
  options.hidden_title = spec.hidden_title;
  options.accept_first_mouse = spec.accept_first_mouse;
  options.tabbing_identifier = spec.tabbing_identifier;
  options.additional_browser_args = spec.additional_browser_args;
  options.shadow = spec.shadow;
  if (spec.window_effects) options.window_effects = window_effects(*spec.window_effects);
  options.incognito = spec.incognito;
  options.parent = spec.parent;
  options.proxy_url = spec.proxy_url;
  options.zoom_hotkeys_enabled = spec.zoom_hotkeys_enabled;
  options.browser_extensions_enabled = spec.browser_extensions_enabled;
  options.use_https_scheme = spec.use_https_scheme;
  options.devtools = spec.devtools;
  options.background_colour = colour(spec.background_colour);
  if (spec.background_throttling) options.background_throttling = background_throttling(*spec.background_throttling);
  options.javascript_disabled = spec.javascript_disabled;
  options.allow_link_preview = spec.allow_link_preview;
  options.disable_input_accessory_view = spec.disable_input_accessory_view;
  options.data_directory = spec.data_directory;
  options.data_store_identifier = spec.data_store_identifier;
  options.scroll_bar_style = scroll_bar_style(spec.scroll_bar_style);
  options.activity_name = spec.activity_name;
  options.created_by_activity_name = spec.created_by_activity_name;
  options.requested_by_scene_identifier = spec.requested_by_scene_identifier;
  options.general_autofill_enabled = spec.general_autofill_enabled;
  return options;
}

framework::BuildContext to_build_context(const config::AppContext& context) {
  framework::BuildContext built;
  built.info.name = context.identity.name;
  // A configuration without a version of its own reports the built-in version text instead, so the
  // framework gets a version either way.
  built.info.version = context.config.identity.version.value_or(std::string(config::kVersionText));
  built.info.identifier = context.config.identity.identifier;
  for (const auto& spec : context.config.app.windows) built.windows.push_back(window_options(spec));
  if (context.default_window_icon) {
    const auto& icon = *context.default_window_icon;
    // The pixels are copied from the icon's range into the image's own buffer, so the image
    // doesn't depend on the context's icon data.
    built.default_window_icon = port::Image{{icon.rgba.begin(), icon.rgba.end()}, icon.width, icon.height};
  }
  // The handler can be called long after this function has returned, so it must not capture the
  // context by reference. Copying the shared pointer keeps the asset table alive without
  // duplicating it; the content policy is copied outright.
  std::shared_ptr<const config::AssetTable> assets = context.assets;
  config::ContentPolicy security = context.config.app.security;
  built.asset_handler = [assets, security](framework::SchemeContext&, port::SchemeRequest request,
                                           port::SchemeResponder respond) {
    // The origin is worked out from the platform's local origin style and the asset scheme, then
    // passed to serve_asset along with the policy and the requested address. The responder is
    // called once, before the handler returns.
    std::string origin = framework::scheme_origin(port::local_origin_style(), framework::kAssetScheme);
    config::AssetResponse answer = config::serve_asset(*assets, security, request.uri, origin);
    respond(port::SchemeResponse{answer.status, std::move(answer.headers), std::move(answer.body)});
  };
  // Entries are assigned by name, so if a name came up twice the later value would replace the
  // earlier one.
  for (const auto& [name, value] : context.config.plugins) built.plugin_config[name] = value;
  // The gate is given the same local origin style that the asset handler uses. The two must agree,
  // or pages served by the handler would have an origin other than the one the gate takes as
  // local.
  built.gate = access_control::make_invoke_gate(
      access_control::make_access_authority(context.catalog, context.access, port::local_origin_style()));
  return built;
}

}  // namespace shell

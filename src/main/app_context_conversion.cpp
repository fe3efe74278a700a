#include "main/app_context_conversion.h"

#include "access/invoke_gate.h"
#include "config/app_context.h"
#include "config/deployment.h"
#include "config/serve_asset.h"
#include "framework/uri_schemes.h"

namespace shell {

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
  options.resizable = spec.resizable;
  options.maximizable = spec.maximizable;
  options.minimizable = spec.minimizable;
  options.closable = spec.closable;
  options.title = spec.title;
  options.fullscreen = spec.fullscreen;
  options.focus = spec.focus;
  options.maximized = spec.maximized;
  options.visible = spec.visible;
  options.decorations = spec.decorations;
  options.always_on_top = spec.always_on_top;
  options.skip_taskbar = spec.skip_taskbar;
  options.incognito = spec.incognito;
  options.devtools = spec.devtools.value_or(false);
  return options;
}

framework::BuildContext to_build_context(const config::AppContext& context) {
  framework::BuildContext built;
  built.info.name = context.identity.name;
  built.info.version = context.config.identity.version.value_or(std::string(config::kVersionText));
  built.info.identifier = context.config.identity.identifier;
  for (const auto& spec : context.config.app.windows) built.windows.push_back(window_options(spec));
  if (context.default_window_icon) {
    const auto& icon = *context.default_window_icon;
    built.default_window_icon = port::Image{{icon.rgba.begin(), icon.rgba.end()}, icon.width, icon.height};
  }
  std::shared_ptr<const config::AssetTable> assets = context.assets;
  config::ContentPolicy security = context.config.app.security;
  built.asset_handler = [assets, security](framework::SchemeContext&, port::SchemeRequest request,
                                           port::SchemeResponder respond) {
    std::string origin = framework::scheme_origin(port::local_origin_style(), framework::kAssetScheme);
    config::AssetResponse answer = config::serve_asset(*assets, security, request.uri, origin);
    respond(port::SchemeResponse{answer.status, std::move(answer.headers), std::move(answer.body)});
  };
  for (const auto& [name, value] : context.config.plugins) built.plugin_config[name] = value;
  built.gate = access_control::make_invoke_gate(
      access_control::make_access_authority(context.catalog, context.access, port::local_origin_style()));
  return built;
}

}  // namespace shell

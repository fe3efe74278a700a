#include "main/context_stand_in.h"

#include <stdexcept>

#include "access/invoke_gate.h"
#include "config/deployment.h"
#include "port/uri_scheme.h"

namespace shell {

framework::BuildContext stand_in_context() {
  framework::BuildContext context;
  // Kept in step with the configuration's identity until it is read from there.
  context.info = {"Orvantide", "0.1.54", kStandInAppIdentifier};
  framework::WindowOptions main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Orvantide";
  main.width = 1440;
  main.height = 900;
  main.min_width = 900;
  main.min_height = 600;
  main.drag_drop_enabled = false;
  context.windows.push_back(main);
  context.plugin_config["deep-link"] = base::Json{{"desktop", {{"schemes", {"orvantide"}}}}};
  context.plugin_config["updater"] = base::Json{{"endpoints", base::Json::array()}, {"windows", {{"installMode", "passive"}}}};
  // A policy that does not build ends the configuration thread, and with it the start.
  access_control::PolicySettings access_settings;
  access_settings.web_host = std::string(config::kServiceWebHost);
  auto authority = access_control::build_access_authority(port::local_origin_style(), access_settings);
  if (!authority) throw std::runtime_error(authority.error());
  context.gate = access_control::make_invoke_gate(std::move(*authority));
  context.asset_handler = [](framework::SchemeContext&, port::SchemeRequest request, port::SchemeResponder respond) {
    respond(port::SchemeResponse{500, {{"content-type", "text/plain"}}, "asset not found: " + request.uri});
  };
  return context;
}

}  // namespace shell

// The product with its webviews pointed at a local stand-in of the Quorlets service, for the
// end-to-end tests of the service windows. Built only with the tests, never installed.
//
// The service windows accept only https pages of the deployment's web host on the default
// port, so the stand-in has to answer for that very host. Two settings of the process's web
// context make it do so, and only this program makes them:
//   ORVANTIDE_TEST_SERVICE_PROXY        "127.0.0.1:<port>": a local proxy that tunnels the
//                                       web host's https connections to the stand-in (only
//                                       https goes through it; the proxy must be on loopback)
//   ORVANTIDE_TEST_SERVICE_CERTIFICATE  a PEM file: the stand-in's self-signed certificate,
//                                       accepted for the web host alone
// Without both the program refuses to start.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "config/deployment.h"
#include "main/startup.h"
#include "port/linux/toolkit.h"

namespace {

constexpr const char* kProxyVariable = "ORVANTIDE_TEST_SERVICE_PROXY";
constexpr const char* kCertificateVariable = "ORVANTIDE_TEST_SERVICE_CERTIFICATE";
constexpr std::string_view kLoopbackPrefix = "127.0.0.1:";

bool is_loopback_authority(std::string_view authority) {
  if (authority.substr(0, kLoopbackPrefix.size()) != kLoopbackPrefix) return false;
  std::string_view port = authority.substr(kLoopbackPrefix.size());
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool reach_stand_in(const std::string& proxy, const std::string& certificate_file) {
  if (!is_loopback_authority(proxy)) {
    std::fprintf(stderr, "%s must be 127.0.0.1:<port>\n", kProxyVariable);
    return false;
  }
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(certificate_file.c_str(), &error);
  if (!certificate) {
    std::fprintf(stderr, "cannot read %s: %s\n", certificate_file.c_str(), error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return false;
  }
  // The port's own context, so its other settings (the sandbox) are in place before
  // anything here starts one of WebKit's processes.
  WebKitWebContext* context = port::linux_port::web_context();
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(nullptr, nullptr);
  std::string proxy_uri = "http://" + proxy;
  webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https", proxy_uri.c_str());
  webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                         WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
  std::string host(config::kServiceWebHost);
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
  g_object_unref(certificate);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  base::mark_main_thread();
  const char* proxy = std::getenv(kProxyVariable);
  const char* certificate = std::getenv(kCertificateVariable);
  if (!proxy || !certificate) {
    std::fprintf(stderr, "%s and %s are required\n", kProxyVariable, kCertificateVariable);
    return 2;
  }
  if (!reach_stand_in(proxy, certificate)) return 2;
  std::vector<std::string> arguments(argv, argv + argc);
  return shell::run_shell(shell::product_launch(std::move(arguments)));
}

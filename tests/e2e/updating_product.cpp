// The product with its updater pointed at a stand-in update service, for the end-to-end
// tests of the update cycle. Built only with the tests, never installed. The service's
// endpoint (plain http on 127.0.0.1, which only this build accepts) and the public key
// that signs what it serves come from ORVANTIDE_TEST_UPDATE_ENDPOINT and
// ORVANTIDE_TEST_UPDATE_PUBKEY; without them it runs with the product's own settings.
#include <memory>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "main/startup.h"
#include "updater/cycle.h"

int main(int argc, char** argv) {
  base::mark_main_thread();
  std::vector<std::string> arguments(argv, argv + argc);
  shell::Launch launch = shell::product_launch(std::move(arguments));
  auto endpoint = launch.env.non_empty("ORVANTIDE_TEST_UPDATE_ENDPOINT");
  auto pubkey = launch.env.non_empty("ORVANTIDE_TEST_UPDATE_PUBKEY");
  if (endpoint && pubkey) {
    auto options = std::make_shared<updater::UpdateCycleOptions>();
    options->adjust = [endpoint = *endpoint, pubkey = *pubkey](updater::UpdateCycleSettings& settings) {
      settings.endpoints = {endpoint};
      settings.pubkey = pubkey;
      settings.allow_loopback_http = true;
    };
    launch.update_options = options;
  }
  return shell::run_shell(std::move(launch));
}

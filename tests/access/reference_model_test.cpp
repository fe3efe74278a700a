// Compares the gate with a small model of the rules, written the plain way over texts, on
// many seeded random (window, URL, key) triples.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "access/decision.h"
#include "authority_fixture.h"

namespace access_control {
namespace {

// Changes only ASCII letters and leaves other bytes alone, independent of the locale.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The model reads a URL as a browser does: the scheme up to "://", the authority up to
// the first "/", "?", "#" or "\", the host after the last "@" of the authority.
struct ModelUrl {
  bool readable = false;
  std::string scheme;
  std::string host;
  long port = -1;  // -1: none written
};

ModelUrl read_url(const std::string& url) {
  ModelUrl read;
  const size_t separator = url.find("://");
  if (separator == std::string::npos || separator == 0) return read;
  read.scheme = lower(url.substr(0, separator));
  const std::string rest = url.substr(separator + 3);
  // Without a delimiter the search gives npos, and the substring is then the whole rest.
  const std::string authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (authority.empty()) return read;
  const size_t at = authority.rfind('@');
  const std::string host_and_port = lower(at == std::string::npos ? authority : authority.substr(at + 1));
  const size_t colon = host_and_port.rfind(':');
  const size_t bracket = host_and_port.rfind(']');
  // A colon inside brackets belongs to the address: in "[::1]" the last colon stands before the
  // "]", so the whole text is the host and no port is read.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    read.host = host_and_port.substr(0, colon);
    const std::string digits = host_and_port.substr(colon + 1);
    // "host:" without digits counts as no port written. stol reads decimal, so "0443" equals 443;
    // it throws on text that does not start with a number, so authorities added to the test need
    // numeric ports.
    if (!digits.empty()) read.port = std::stol(digits);
  } else {
    read.host = host_and_port;
  }
  read.readable = true;
  return read;
}

// Filled by position in model_from_catalog, so the order of the first three fields matters.
struct Model {
  LocalOriginForm form;
  std::string web_host;
  std::set<std::string> main_window_keys;  // from the catalog's default sets plus the extras
  std::string remote_key = "plugin:quorlets-engine|post";

  bool is_local(const std::string& url) const {
    const ModelUrl read = read_url(url);
    if (!read.readable) return false;
    if (form == LocalOriginForm::scheme_localhost) {
      return read.scheme == "ovapp" && read.host == "localhost" && read.port < 0;
    }
    const long default_port = read.scheme == "https" ? 443 : 80;
    return (read.scheme == "http" || read.scheme == "https") &&
           read.host == "ovapp.localhost" &&
           (read.port < 0 || read.port == default_port);
  }

  bool is_web_host_page(const std::string& url) const {
    const ModelUrl read = read_url(url);
    return read.readable && read.scheme == "https" && read.host == web_host && (read.port < 0 || read.port == 443);
  }

  // The order decides which rule applies. Listed keys need the main window and a local page, and
  // the remote key needs one of its two windows on the web host. Any other "plugin:" key is
  // refused before the last rule, which takes application commands from any window on a local page
  // if the name is plain snake case; "Zyt_status" and the empty key fail that.
  bool admits(const std::string& window, const std::string& url, const std::string& key) const {
    if (main_window_keys.count(key)) return window == "main" && is_local(url);
    if (key == remote_key) {
      return (window == "quorlets-connect" || window == "quorlets-engine") && is_web_host_page(url);
    }
    if (key.rfind("plugin:", 0) == 0) return false;
    const bool snake_case = !key.empty() && key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") ==
                                                 std::string::npos;
    return snake_case && is_local(url);
  }
};

// Starts from the same catalog as the policy but joins the key texts by hand, so the model does
// not depend on command_key or on the policy builder.
Model model_from_catalog(const PermissionCatalog& catalog, LocalOriginForm form) {
  Model model{form, std::string(kDefaultWebHost), {}};
  for (const std::string& member : find_manifest(catalog, "core")->default_set->permissions) {
    const std::string manifest_key = member.substr(0, member.rfind(':'));
    const PluginManifest& manifest = *find_manifest(catalog, manifest_key);
    for (const std::string& identifier : manifest.default_set->permissions) {
      for (const std::string& command : find_permission(manifest, identifier)->commands.allow) {
        // Drops the 5 characters of "core:", turning "core:window" into "window".
        model.main_window_keys.insert("plugin:" + manifest_key.substr(5) + "|" + command);
      }
    }
  }
  // The nine keys granted on top of the built-in defaults. A change to the policy's own extra
  // grants has to be repeated here, or the exact comparison fails.
  for (const char* key : {"plugin:clipboard-manager|read_text", "plugin:clipboard-manager|write_text",
                          "plugin:opener|open_url", "plugin:ovpage|put", "plugin:ovpage|release",
                          "plugin:secure|confirm", "plugin:secure|keychain_delete",
                          "plugin:secure|keychain_get", "plugin:secure|keychain_set"}) {
    model.main_window_keys.insert(key);
  }
  return model;
}

// The list must not be empty, as the size is the divisor. Taking the raw engine output keeps the
// index sequence fixed for a seed, where the standard distributions leave their mapping to the
// library.
template <class T>
const T& pick(std::mt19937_64& random, const std::vector<T>& from) {
  return from[random() % from.size()];
}

TEST(GateAgainstModel, NoAdmissionTheModelRefuses) {
  const std::string host(kDefaultWebHost);
  const std::vector<std::string> windows = {"main", "Main", "main ", "quorlets-connect", "quorlets-engine",
                                            "quorlets-engine-2", "", "settings"};
  const std::vector<std::string> schemes = {"https", "http", "HTTPS", "ovapp", "ovpage", "OVAPP", "wss",
                                            "file", "orvantide", "ovap"};
  // Mixes hosts that should be accepted with near misses of them: spelled ports, a trailing dot,
  // extra labels, user information that looks like a host, and a backslash before the "@".
  const std::vector<std::string> authorities = {
      host, host + ":443", host + ":0443", host + ":8443", host + ":80", "WWW." + host, host + ".",
      "sub." + host, host + ".evil.example", "host.evil.example", "user@" + host, "user:pw@" + host,
      host + "@evil.example", host + ":443@evil.example", "evil.example\\@" + host, "localhost",
      "LOCALHOST", "localhost:8080", "ovapp.localhost", "ovpage.localhost", "ovapp.localhost:1",
      "evil.localhost", "x.ovapp.localhost", "127.0.0.1:8765", "[::1]", "", "evil@localhost"};
  const std::vector<std::string> tails = {"", "/", "/index.html", "/engine?room=7#top", "?x", "#f",
                                          "/a/../b", "/%2e%2e/", "\\x"};
  // Near misses in case, spacing and plugin name stand beside real application commands; the loops
  // below add each command that a catalog permission allows, granted or not.
  std::vector<std::string> keys = {"zyt_status", "links_take", "diagnostics_status", "Zyt_status",
                                   "plugin:window|Inner_size", "plugin:window|inner_size ",
                                   "plugin:core:window|inner_size", "plugin:quorlets-engine|Post",
                                   "plugin:quorlets|post", "plugin:", ""};
  const PermissionCatalog catalog = build_permission_catalog();
  for (const auto& [manifest_key, manifest] : catalog) {
    for (const auto& [identifier, permission] : manifest.permissions) {
      for (const std::string& command : permission.commands.allow) {
        keys.push_back(command_key(plugin_name(manifest_key), command));
      }
    }
  }

  for (LocalOriginForm form : {LocalOriginForm::scheme_localhost, LocalOriginForm::localhost_subdomain}) {
    SCOPED_TRACE(testing::form_name(form));
    const AccessAuthority authority = testing::program_authority(form);
    const Model model = model_from_catalog(catalog, form);
    // A fixed seed per form repeats the same run, so a failing triple can be met again.
    std::mt19937_64 random(0x0A11CE5EEDull + static_cast<uint64_t>(form));
    size_t admitted = 0;
    size_t refused = 0;
    for (int round = 0; round < 40000; ++round) {
      const std::string& window = pick(random, windows);
      const std::string url = pick(random, schemes) + "://" + pick(random, authorities) + pick(random, tails);
      const std::string& key = pick(random, keys);
      const Decision decision = decide_call(authority, key, CallSite{window, window, url});
      const bool gate_admits = decision.route != Decision::Route::refused;
      const bool model_admits = model.admits(window, url, key);
      // Checked for each triple, with or without a backslash: the gate may be stricter than the
      // model but never more lenient.
      if (gate_admits) {
        ASSERT_TRUE(model_admits) << window << " | " << url << " | " << key;
      }
      // The gate refuses a backslash before the query outright, where the model reads
      // the URL as a browser would; elsewhere the two agree exactly.
      if (url.find('\\') == std::string::npos) {
        ASSERT_EQ(gate_admits, model_admits) << window << " | " << url << " | " << key;
      }
      if (gate_admits) {
        ++admitted;
      } else {
        // The key appears in the refusal just as it was passed, including odd case, trailing
        // spaces or nothing at all.
        ASSERT_EQ(decision.refusal, "Command " + key + " not allowed by ACL");
        ++refused;
      }
    }
    // Both outcomes were exercised, so the agreement says something.
    EXPECT_GT(admitted, 0u);
    EXPECT_GT(refused, 0u);
  }
}

}  // namespace
}  // namespace access_control

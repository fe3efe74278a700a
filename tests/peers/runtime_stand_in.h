#pragma once
// The local runtime's stand-in HTTP server (runtime_server.py) as a test fixture part:
// started on an ephemeral loopback port in a temp folder of its own, scripted per route,
// with the log of the requests it received. Also where the other stand-ins lie.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "port/process.h"
#include "support/temp_dir.h"

namespace testing_peers {

// The interpreter that runs the Python stand-ins.
std::filesystem::path peer_python();
// The stand-in installed supervisor (an executable script).
std::filesystem::path stand_in_supervisor();
// The stand-in shipped runtime's source folder (its src/zyt holds _supervisor.py).
std::filesystem::path stand_in_runtime_sources();

// A stand-in server script started on an ephemeral loopback port: the child and the port
// it said it listens on.
struct StartedServer {
  port::Child child;
  std::uint16_t port = 0;
};
StartedServer start_server_script(const std::string& script, const std::filesystem::path& routes,
                                  const std::filesystem::path& log);

class RuntimeStandIn {
 public:
  // Starts the server with the given routes ("METHOD /path" -> rule, see the script).
  explicit RuntimeStandIn(const base::Json& routes = base::Json::object());
  ~RuntimeStandIn();
  RuntimeStandIn(const RuntimeStandIn&) = delete;
  RuntimeStandIn& operator=(const RuntimeStandIn&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const;

  // Replaces the whole script; the next request sees it.
  void set_routes(const base::Json& routes);
  // Scripts one route, keeping the others.
  void set_route(const std::string& method_and_path, const base::Json& rule);
  // The routes file, for stand-ins that replace it themselves.
  std::filesystem::path routes_file() const { return folder_ / "routes.json"; }
  // Writes a routes script to a file of its own in the stand-in's folder.
  std::filesystem::path write_script(const std::string& name, const base::Json& routes) const;

  // The requests received so far, oldest first: {method, path, headers, body}.
  std::vector<base::Json> requests() const;

 private:
  testing_support::TempDir folder_;
  base::Json routes_;
  std::optional<port::Child> server_;
  std::uint16_t port_ = 0;
};

// A loopback port on which nothing listens (bound and closed again at once).
std::uint16_t unused_port();

// Writes the value compactly beside the target, then renames it into place.
void write_json_file(const std::filesystem::path& target, const base::Json& value);

// The JSON lines of a file written by a stand-in; none when it does not exist.
std::vector<base::Json> read_json_lines(const std::filesystem::path& file);

}  // namespace testing_peers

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

// Who the stand-in runs as: the test's own user, or "nobody", so that its listening
// socket belongs to another user (needs root; see another_user_skip_reason).
enum class RunAs { us, nobody };

// Why a stand-in can't run as another user here, or none when it can.
std::optional<std::string> another_user_skip_reason();

// A stand-in server script of this folder started on an ephemeral loopback port, as `run_as`:
// the child and the port it said it listens on.
struct StartedServer {
  port::Child child;
  std::uint16_t port = 0;
};
StartedServer start_server_script(const std::string& script, const std::filesystem::path& routes,
                                  const std::filesystem::path& log, RunAs run_as = RunAs::us);

class RuntimeStandIn {
 public:
  // Starts the server with the given routes ("METHOD /path" -> rule, see the script).
  explicit RuntimeStandIn(const base::Json& routes = base::Json::object(), RunAs run_as = RunAs::us);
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

// The most memory the test process has held at once so far (its peak resident size), to
// show that a stand-in's endless or huge answer was not kept.
std::size_t peak_resident_bytes();

// A body chunk of `size` bytes for endless and huge answers: terminal escape sequences,
// line breaks and other control characters among plain text, as a hostile listener
// might send to reach a terminal.
std::string hostile_chunk(std::size_t size);

// A loopback port on which nothing listens (bound and closed again at once).
std::uint16_t unused_port();

// Writes the value compactly beside the target, then renames it into place.
void write_json_file(const std::filesystem::path& target, const base::Json& value);

// The JSON lines of a file written by a stand-in; none when it does not exist.
std::vector<base::Json> read_json_lines(const std::filesystem::path& file);

}  // namespace testing_peers

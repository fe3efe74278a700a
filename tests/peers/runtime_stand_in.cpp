/*
 * Runs Python server scripts as child processes and steers them through files. A server gets the
 * paths of a routes file and a log, then prints the port it listens on, which is read from its
 * output before the start counts as done. RuntimeStandIn keeps the routes in memory and rewrites
 * the whole file on each change, so a running server can be scripted anew. Requests come back the
 * other way, by reading the log. The remaining helpers supply ports, awkward bodies and memory
 * figures for tests.
 */
#include "peers/runtime_stand_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "base/files.h"

namespace testing_peers {

std::filesystem::path peer_python() { return OV_PEER_PYTHON; }
std::filesystem::path stand_in_supervisor() { return std::filesystem::path(OV_PEERS_DIR) / "zyt-supervisor"; }
std::filesystem::path stand_in_runtime_sources() {
  return std::filesystem::path(OV_PEERS_DIR) / "zyt-runtime" / "zyt";
}

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";
// Serves as both the user id and the group id.
constexpr unsigned kNobody = 65534;

// Reads one line from the server's standard output.
std::string read_line(int fd) {
  // Reading byte by byte leaves everything after the line break in the pipe. End of file or a
  // failed read also ends the line, so a server that dies early yields a short or empty one.
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

}  // namespace

void write_json_file(const std::filesystem::path& target, const base::Json& value) {
  // The suffix goes after the full name, as in routes.json.part, so the temporary file lies in the
  // same folder and a rename can replace the target in one step. A reader sees the old or the new
  // content, never half of it.
  auto temp = target;
  temp += ".part";
  auto written = base::replace_file(target, temp, base::to_compact(value));
  if (!written) throw std::runtime_error("could not write " + target.string() + ": " + written.error());
}

std::optional<std::string> another_user_skip_reason() {
  if (::geteuid() != 0) return "a listener of another user needs root to start (setpriv to nobody)";
  if (::access(kSetpriv, X_OK) != 0) return std::string(kSetpriv) + " is not installed";
  return std::nullopt;
}

StartedServer start_server_script(const std::string& script, const std::filesystem::path& routes,
                                  const std::filesystem::path& log, RunAs run_as) {
  port::SpawnRequest request;
  request.program = peer_python();
  request.arguments = {(std::filesystem::path(OV_PEERS_DIR) / script).string(), "--routes", routes.string(), "--log",
                       log.string()};
  if (run_as == RunAs::nobody) {
    // Throws instead of falling back to the test's own user, which would make the listener's owner
    // wrong unnoticed.
    if (auto reason = another_user_skip_reason()) throw std::runtime_error(*reason);
    // The interpreter moves behind "--" as the command for setpriv to run, so its path must be
    // read here, before the next statement overwrites request.program.
    request.arguments.insert(request.arguments.begin(),
                             {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                              "--clear-groups", "--", request.program.string()});
    request.program = kSetpriv;
  }
  request.standard_input = port::StreamTarget::null();
  request.standard_output = port::StreamTarget::pipe();
  auto started = port::spawn_process(request);
  if (auto* error = std::get_if<port::SpawnError>(&started)) {
    throw std::runtime_error(script + " did not start: " + error->text);
  }
  auto& spawned = std::get<port::Spawned>(started);
  std::string line = read_line(spawned.output->fd());
  // This line doubles as the ready signal. "PORT 43127" gives 43127 from offset 5; anything else,
  // including an empty line, is thrown with the text received.
  if (line.rfind("PORT ", 0) != 0) throw std::runtime_error(script + " said: " + line);
  return StartedServer{*spawned.child, static_cast<std::uint16_t>(std::stoi(line.substr(5)))};
}

RuntimeStandIn::RuntimeStandIn(const base::Json& routes, RunAs run_as) : routes_(routes) {
  // The routes must be on disk before the server starts, since it is given their path.
  write_json_file(routes_file(), routes_);
  // The stand-in writes its request log into this folder, perhaps as another user.
  if (run_as == RunAs::nobody) std::filesystem::permissions(folder_.path(), std::filesystem::perms::all);
  auto started = start_server_script("runtime_server.py", routes_file(), folder_ / "requests.jsonl", run_as);
  server_ = started.child;
  port_ = started.port;
}

// Runs before the members are destroyed, so the server is killed and reaped before its folder
// goes.
RuntimeStandIn::~RuntimeStandIn() {
  if (server_) {
    (void)port::kill_child(*server_);
    (void)port::wait_exit(*server_);
  }
}

std::string RuntimeStandIn::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RuntimeStandIn::set_routes(const base::Json& routes) {
  routes_ = routes;
  write_json_file(routes_file(), routes_);
}

void RuntimeStandIn::set_route(const std::string& method_and_path, const base::Json& rule) {
  routes_[method_and_path] = rule;
  write_json_file(routes_file(), routes_);
}

// Leaves routes_ and the live routes file alone; the caller decides what to do with the returned
// path.
std::filesystem::path RuntimeStandIn::write_script(const std::string& name, const base::Json& routes) const {
  auto file = folder_ / name;
  write_json_file(file, routes);
  return file;
}

std::vector<base::Json> RuntimeStandIn::requests() const { return read_json_lines(folder_ / "requests.jsonl"); }

// The peak never falls, so a test has to compare a reading from before the work with one from
// after.
std::size_t peak_resident_bytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // Linux counts KiB
}

std::string hostile_chunk(std::size_t size) {
  // The literal is split because a hex escape takes every hex digit after it: "\x9b31" would be
  // read as one oversized escape.
  const std::string pattern = "\x1b[2J\x1b]0;owned\x07\r\nERROR \xc2\x9b" "31m \x7f";
  std::string chunk;
  while (chunk.size() < size) chunk += pattern;
  // Cuts to the exact size, so a chunk may end in the middle of an escape sequence.
  chunk.resize(size);
  return chunk;
}

std::uint16_t unused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, and getsockname then reads the choice back. Nothing
  // holds the number after the close, so use it soon.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

std::vector<base::Json> read_json_lines(const std::filesystem::path& file) {
  std::vector<base::Json> lines;
  auto text = base::read_file(file);
  // A log that doesn't exist yet counts as no requests, so callers may poll before the first one
  // arrives.
  if (!text) return lines;
  std::istringstream stream(*text);
  std::string line;
  while (std::getline(stream, line)) {
    if (!line.empty()) lines.push_back(base::Json::parse(line));
  }
  return lines;
}

}  // namespace testing_peers

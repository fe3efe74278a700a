// bench_ipc: the page's calls, the cold start and the UI process's memory of the product's
// real window, each against the smallest WebKitGTK program answering the same page
// (ipc_minimal_webview). Both run on a private Xvfb display with a session bus of their
// own, one after the other, alternating which goes first, each with a fresh home.
//   bench_ipc [--runs R] [--product PATH] [--minimal PATH] [--page FOLDER] [--prior-launch-bytes N]
// The product binary given must embed the benchmark page (bench_ipc_product does).
// --prior-launch-bytes plants, in every fresh home, a previous launch's file of about N
// bytes of ordinary records (2097152 is a full one), which the product judges at start.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// run() passes this prefix to the clipboard watcher and cuts it off by length before parsing, so
// the line the watcher prints must begin with it.
constexpr const char* kResultPrefix = "orvantide-bench ";
constexpr auto kServerSeconds = std::chrono::seconds(30);
// Limits one launch from spawn to the page's figures; kServerSeconds covers only the wait for a
// helper's first line.
constexpr auto kRunSeconds = std::chrono::seconds(300);

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "bench_ipc: %s\n", text.c_str());
  std::exit(1);
}

// A pid of -1 means nothing is left to reap. stop() sets both fields back to -1, so a second
// stop() on the same Child does nothing.
struct Child {
  pid_t pid = -1;
  int output = -1;  // the child's standard output, when it was asked for
};

// Starts `argv` with `env`. `keep_fd` stays open in the child (a server's ready pipe);
// standard output goes to a pipe when `capture`, else nowhere.
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool capture,
            int keep_fd = -1) {
  int out[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the new program. The dup2 below makes a copy on
  // descriptor 1 without that flag, and this copy survives execve.
  if (capture && pipe2(out, O_CLOEXEC) != 0) die("pipe failed");
  // The pointers refer to the strings in `argv` and `env`, which outlive the call. Building the
  // arrays before fork leaves the child only system calls to make.
  std::vector<char*> args, vars;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(capture ? out[1] : null, 1);
    dup2(null, 2);
    // start_server opens its pipe close-on-exec, so without this execve would close the end the
    // server writes its address to. The flag changes only in the child's own descriptor table.
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    // execve does no PATH search, so argv[0] has to be a path to the program.
    execve(args[0], args.data(), vars.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which could otherwise print pending output twice.
    _exit(127);
  }
  Child child{pid, -1};
  if (capture) {
    // While the parent held this write end, a child that died would never show as end of file, and
    // read_line would wait out its whole limit.
    close(out[1]);
    child.output = out[0];
  }
  return child;
}

// The first line `fd` gives before `limit`, or nothing.
std::optional<std::string> read_line(int fd, Clock::duration limit) {
  // The deadline is fixed once, so a line that trickles in byte by byte still shares a single
  // limit.
  const auto deadline = Clock::now() + limit;
  std::string text;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    // A timeout or an interrupting signal goes back to the deadline check, which alone decides
    // when to give up.
    if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
    char c = 0;
    // Reading single bytes leaves whatever follows the newline in the pipe. run() relies on this,
    // as it calls read_line twice on the same watcher.
    ssize_t got = read(fd, &c, 1);
    if (got <= 0) return std::nullopt;
    if (c == '\n') return text;
    text += c;
  }
}

void stop(Child& child) {
  if (child.pid <= 0) return;
  kill(child.pid, SIGTERM);
  // 150 tries 100 ms apart give the child about 15 s to end after SIGTERM, then SIGKILL follows.
  // waitpid also reaps it, so no zombie is left between runs.
  for (int i = 0; i < 150; ++i) {
    if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
      child.pid = -1;
      break;
    }
    usleep(100 * 1000);
  }
  if (child.pid > 0) {
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    child.pid = -1;
  }
  if (child.output >= 0) close(child.output);
  child.output = -1;
}

// A server that writes its address on a pipe when it is ready (Xvfb, dbus-daemon).
std::pair<Child, std::string> start_server(std::vector<std::string> argv, const std::string& fd_flag,
                                           const std::vector<std::string>& env) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) die("pipe failed");
  for (auto& a : argv) {
    // `fd_flag` comes in two forms. With descriptor 5, the placeholder "FD" is replaced by "5",
    // while "--print-address=" has the number appended and becomes "--print-address=5".
    if (a == fd_flag) a = fd_flag == "--print-address=" ? a + std::to_string(ready[1]) : std::to_string(ready[1]);
  }
  Child server = spawn(argv, env, false, ready[1]);
  // With the parent's copy closed, a server that exits early ends the read at once.
  close(ready[1]);
  auto line = read_line(ready[0], kServerSeconds);
  close(ready[0]);
  if (!line) die(argv[0] + " did not start");
  return {server, *line};
}

// Wall time rather than Clock, because run() subtracts it from a time reported by the page in
// another process, and a steady clock's epoch means nothing there.
double realtime_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The peak resident set of `pid`, in KiB.
double peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // "VmHWM:" is six characters long; strtod skips the blanks after it and stops before the unit.
    // A process that has already ended has no such line and gives 0.
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr);
  }
  return 0;
}

std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Figures {
  double small_ms = 0, big_ms = 0, cold_ms = 0, rss_mib = 0;
};

constexpr const char* kPriorLaunchId = "0f8c2a5e-3b1d-4c7a-9e2f-5a6b7c8d9e0f";

// A previous launch's file in the journal's own form: its start, then front-end error
// records up to about `bytes`, then its clean end.
void plant_prior_launch(const fs::path& diagnostics, std::size_t bytes) {
  fs::path launches = diagnostics / "launches";
  fs::create_directories(launches);
  std::ofstream file(launches / (std::string("20261201T100000Z-") + kPriorLaunchId + ".jsonl"), std::ios::binary);
  // Keys in ascending order, as the writer puts them.
  auto timestamp = [](std::uint64_t seq) {
    char ts[40];
    // `seq` counts as milliseconds after 10:00, so 61234 becomes 10:01:01.234. The remainders keep
    // each field in range, and the time wraps after an hour's worth of records.
    std::snprintf(ts, sizeof ts, "2026-12-01T10:%02u:%02u.%03uZ", unsigned(seq / 60000 % 60),
                  unsigned(seq / 1000 % 60), unsigned(seq % 1000));
    return std::string(ts);
  };
  // The closing keys shared by the loop's records and the last one would sort after "kind", so the
  // final record can append them as they are.
  auto tail = [&](std::uint64_t seq) {
    return std::string("\"launch_id\":\"") + kPriorLaunchId + "\",\"seq\":" + std::to_string(seq) + ",\"ts\":\"" +
           timestamp(seq) + "\"}\n";
  };
  // The first record has "seq":1 written out; its timestamp uses this 1 and the increment leaves 2
  // for the loop.
  std::uint64_t seq = 1;
  std::string text = "{\"arg_count\":1,\"component\":\"shell\",\"desktop_version\":\"0.1.54\",\"kind\":\"launch.start\","
                     "\"launch_id\":\"" + std::string(kPriorLaunchId) + "\",\"pid\":4242,\"seq\":1,\"ts\":\"" +
                     timestamp(seq++) + "\"}\n";
  // The size is tested before each record, so the text passes `bytes` by less than one record,
  // plus the closing one.
  while (text.size() < bytes) {
    text += "{\"code\":\"type_error\",\"component\":\"frontend\",\"frames\":3,\"kind\":\"frontend.error\","
            "\"launch_id\":\"" + std::string(kPriorLaunchId) + "\",\"route\":\"settings\",\"seq\":" +
            std::to_string(seq) + ",\"ts\":\"" + timestamp(seq) + "\"}\n";
    ++seq;
  }
  text += "{\"component\":\"shell\",\"kind\":\"shutdown.completed\"," + tail(seq);
  file << text;
}

// Holds what all launches share. main fills it by position, so the order of the fields matters,
// and sets `display` and `bus` only once each server has reported its address.
struct Desktop {
  fs::path root;
  std::string display, bus;
  std::string minimal;
  int homes = 0;
  std::size_t prior_launch_bytes = 0;

  std::vector<std::string> fresh_env() {
    // The counter keeps the folders apart: home-1 goes to Xvfb, home-2 to the bus daemon, and the
    // measured launches start at home-3.
    fs::path base = root / ("home-" + std::to_string(++homes));
    fs::path home = base / "home", runtime = base / "runtime";
    fs::create_directories(home);
    fs::create_directories(runtime);
    // The XDG base directory rules require the runtime folder to be open to its owner alone.
    fs::permissions(runtime, fs::perms::owner_all);
    if (prior_launch_bytes > 0) plant_prior_launch(base / "diagnostics", prior_launch_bytes);
    const char* path = std::getenv("PATH");
    // execve receives exactly this list, so apart from PATH nothing of the caller's session, such
    // as its own display or bus, reaches the programs.
    return {"PATH=" + std::string(path ? path : "/usr/bin:/bin"),
            "DISPLAY=" + display,
            "HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_DATA_HOME=" + (home / ".local/share").string(),
            "XDG_CACHE_HOME=" + (home / ".cache").string(),
            "XDG_STATE_HOME=" + (home / ".local/state").string(),
            "XDG_RUNTIME_DIR=" + runtime.string(),
            "ORVANTIDE_DIAGNOSTICS_DIR=" + (base / "diagnostics").string(),
            "DBUS_SESSION_BUS_ADDRESS=" + bus,
            "LANG=C.UTF-8"};
  }

  // One launch of `argv` on a fresh home: spawn, the page's figures from the clipboard, the
  // peak RSS while it still runs, then the end.
  Figures run(const std::vector<std::string>& argv, const std::string& name) {
    auto env = fresh_env();
    Child watcher = spawn({minimal, "--await-clipboard", kResultPrefix}, env, true);
    // The program starts only after the watcher's first line, so its result can't reach the
    // clipboard before the watcher is up.
    if (!read_line(watcher.output, kServerSeconds)) die("the clipboard watcher did not start");
    const double started = realtime_ms();
    Child program = spawn(argv, env, false);
    auto line = read_line(watcher.output, kRunSeconds);
    // Must come before stop(), since /proc loses the entry once the process is reaped. It covers
    // only the spawned process, not any children it has.
    const double rss = peak_rss_kib(program.pid);
    // Both are stopped before the missing line is checked, so a launch that timed out isn't left
    // running when die() exits.
    stop(program);
    stop(watcher);
    if (!line) die(name + " gave no figures within " + std::to_string(kRunSeconds.count()) + " s");
    // With exceptions off, malformed text gives a discarded value, which the next line reports
    // together with the raw line.
    auto figures = nlohmann::json::parse(line->substr(std::strlen(kResultPrefix)), nullptr, false);
    if (figures.is_discarded() || figures.contains("error")) die(name + ": " + *line);
    return Figures{figures["small_ms"].get<double>(), figures["big_ms"].get<double>(),
                   figures["first_reply_at_ms"].get<double>() - started, rss / 1024.0};
  }
};

struct Spread {
  double min, median, max;
};

// Takes a copy because it sorts, and needs at least one value. Five values give the third as
// median; four give the mean of the second and third.
Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

std::string shown(const Spread& s, const char* format) {
  char text[96];
  // Repeats the format for the three numbers: "%.0f" becomes "%.0f / %.0f / %.0f". Each must be a
  // conversion for a double.
  std::string f = std::string(format) + " / " + format + " / " + format;
  std::snprintf(text, sizeof text, f.c_str(), s.min, s.median, s.max);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string product = OV_BENCH_PRODUCT, minimal = OV_BENCH_MINIMAL, page = OV_BENCH_PAGE;
  std::size_t prior_launch_bytes = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    // atoi gives 0 for text that isn't a number; raising it to 1 keeps spread() from getting an
    // empty list.
    if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--product") product = argv[i + 1];
    else if (flag == "--minimal") minimal = argv[i + 1];
    else if (flag == "--page") page = argv[i + 1];
    else if (flag == "--prior-launch-bytes") prior_launch_bytes = std::strtoull(argv[i + 1], nullptr, 10);
    else die("unknown flag " + flag);
  }

  // mkdtemp writes the final name into this array, so it can't be a pointer to a literal.
  char root_template[] = "/tmp/orvantide-bench-ipc-XXXXXX";
  if (!mkdtemp(root_template)) die("can't make a temporary folder");
  Desktop desktop{root_template, "", "", minimal, 0, prior_launch_bytes};
  auto base_env = desktop.fresh_env();
  // Xvfb picks a free display number itself and reports it through the pipe. -noreset stops it
  // from resetting when the last client of a launch disconnects.
  auto [xvfb, display] = start_server({"/usr/bin/Xvfb", "-displayfd", "FD", "-screen", "0", "1600x1000x24",
                                       "-nolisten", "tcp", "-noreset"},
                                      "FD", base_env);
  desktop.display = ":" + display;
  // The earlier list holds copies of the strings, so it has to be built again to carry the new
  // DISPLAY.
  base_env = desktop.fresh_env();
  // --nofork keeps the daemon in the spawned process, so the pid that stop() signals is the
  // daemon's own.
  auto [bus, address] = start_server({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address="},
                                     "--print-address=", base_env);
  desktop.bus = address;

  std::printf("bench_ipc: %d alternating runs, previous launch file %zu bytes; load average before: %s\n", runs,
              prior_launch_bytes, load_average().c_str());
  std::fflush(stdout);
  std::map<std::string, std::vector<Figures>> results;
  for (int run = 0; run < runs; ++run) {
    std::vector<std::pair<std::string, std::vector<std::string>>> order = {
        {"minimal", {minimal, page}}, {"product", {product}}};
    // Runs 1, 3 and 5 as printed start with the minimal program, the even ones with the product,
    // which spreads drift in the machine's load over both.
    if (run % 2) std::swap(order[0], order[1]);
    for (const auto& [name, command] : order) {
      Figures f = desktop.run(command, name);
      std::printf("  run %d %-7s small %.3f ms  10 KB %.3f ms  cold %.0f ms  peak RSS %.1f MiB\n", run + 1,
                  name.c_str(), f.small_ms, f.big_ms, f.cold_ms, f.rss_mib);
      std::fflush(stdout);
      results[name].push_back(f);
    }
  }
  stop(bus);
  stop(xvfb);
  std::error_code ignored;
  // Comes after both servers have stopped, because their homes lie in this folder too.
  fs::remove_all(desktop.root, ignored);

  struct Metric {
    const char* name;
    // A pointer to member lets one loop print every row, whichever figure it shows.
    double Figures::*field;
    const char* format;
  };
  const Metric metrics[] = {{"small call (ms)", &Figures::small_ms, "%.3f"},
                            {"10 KB reply (ms)", &Figures::big_ms, "%.3f"},
                            {"cold start to first reply (ms)", &Figures::cold_ms, "%.0f"},
                            {"UI peak RSS (MiB)", &Figures::rss_mib, "%.1f"}};
  std::printf("\nload average after: %s\n", load_average().c_str());
  std::printf("%-32s %-26s %-26s %s\n", "min / median / max", "minimal", "product", "ratio (per run)");
  for (const auto& metric : metrics) {
    std::vector<double> mine, theirs, ratio;
    for (int run = 0; run < runs; ++run) {
      double m = results["minimal"][run].*metric.field, p = results["product"][run].*metric.field;
      mine.push_back(m);
      theirs.push_back(p);
      // Ratios pair the two launches of the same run: 2 ms against 3 ms gives 1.50. Their median
      // can therefore differ from the ratio of the two medians. A minimal figure of 0 gives 0
      // instead of a division by zero.
      ratio.push_back(m > 0 ? p / m : 0);
    }
    std::printf("%-32s %-26s %-26s %s\n", metric.name, shown(spread(mine), metric.format).c_str(),
                shown(spread(theirs), metric.format).c_str(), shown(spread(ratio), "%.2f").c_str());
  }
  return 0;
}

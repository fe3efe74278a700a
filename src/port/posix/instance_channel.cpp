// The single-instance channel over a Unix socket in a private per-user folder. A claim
// runs under an exclusive lock on a file beside the socket, so two launches at the same
// moment can't both decide that no instance runs, and a stale socket left by a crashed
// instance is replaced safely.
#include "port/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/thread.h"

namespace port {
namespace {

// Wire format: these four bytes, the argument count, each argument as length and bytes, then the
// working folder in the same form. Numbers are 32-bit. encode and decode must change together,
// since the two ends are separate processes.
constexpr char kMagic[4] = {'O', 'V', 'I', '1'};
constexpr char kAck = 'A';
// Counts the text of all arguments and the working folder together, without the length fields.
constexpr std::size_t kMaxMessageBytes = 1 << 20;
constexpr std::uint32_t kMaxArguments = 4096;
constexpr int kPeerTimeoutSeconds = 5;
constexpr const char* kSocketName = "instance.sock";
constexpr const char* kLockName = "instance.lock";
constexpr const char* kThreadName = "single-instance";

// Reads errno, so it has to run before another call can overwrite the failure's value.
std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Owns one descriptor and closes it on every return path. A negative value means none, so a failed
// open can be wrapped first and checked afterwards. Copying is disabled because two owners would
// close the same number twice.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The name becomes a single path component: no slash can pass, and refusing a leading dot rules
// out "." and "..".
bool is_safe_name(std::string_view name) {
  if (name.empty() || name.size() > 100 || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Creates the folder 0700, or accepts an existing one only when it is a real folder of
// this user that nobody else may enter.
base::Result<void> ensure_private_folder(const std::filesystem::path& folder) {
  // An existing folder is not an error here; the checks below decide whether it can be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return base::fail(errno_text("instance channel folder"));
  struct stat info {};
  // lstat does not follow a link, so a link to a folder fails the S_ISDIR test. For the mode, 0750
  // & 077 leaves 050 and is refused, while 0700 leaves 0.
  if (::lstat(folder.c_str(), &info) != 0) return base::fail(errno_text("instance channel folder"));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return base::fail("instance channel folder is not private to this user");
  }
  return base::ok();
}

// Most significant byte first: 258 is written as 0, 0, 1, 2. receive_u32 reads the same order.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::string encode(const InstanceMessage& message) {
  std::string out(kMagic, sizeof kMagic);
  put_u32(out, static_cast<std::uint32_t>(message.arguments.size()));
  for (const auto& argument : message.arguments) {
    put_u32(out, static_cast<std::uint32_t>(argument.size()));
    out += argument;
  }
  put_u32(out, static_cast<std::uint32_t>(message.working_folder.size()));
  out += message.working_folder;
  return out;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return; without it SIGPIPE could end the
    // process. A send may take only part of the bytes, and the loop goes on with the rest.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool receive_exact(int fd, char* out, std::size_t size) {
  while (size > 0) {
    ssize_t got = ::recv(fd, out, size, 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero means the peer closed before sending everything; a negative result includes the timeout
    // from set_timeouts. Either way the partial data is not to be used.
    if (got <= 0) return false;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool receive_u32(int fd, std::uint32_t& value) {
  unsigned char bytes[4];
  if (!receive_exact(fd, reinterpret_cast<char*>(bytes), 4)) return false;
  value = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
  return true;
}

// The length is checked against the remaining budget before the string grows, so the lengths in
// one message can't make it allocate more than kMaxMessageBytes of text in total.
bool receive_text(int fd, std::string& out, std::size_t& budget) {
  std::uint32_t size;
  if (!receive_u32(fd, size) || size > budget) return false;
  budget -= size;
  out.resize(size);
  return size == 0 || receive_exact(fd, out.data(), size);
}

// Returns a message only when every part arrived in full and within the limits. The count is
// checked before the vector is sized from it, and one budget is shared by all texts.
std::optional<InstanceMessage> decode(int fd) {
  char magic[4];
  if (!receive_exact(fd, magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return std::nullopt;
  std::uint32_t count;
  if (!receive_u32(fd, count) || count > kMaxArguments) return std::nullopt;
  std::size_t budget = kMaxMessageBytes;
  InstanceMessage message;
  message.arguments.resize(count);
  for (auto& argument : message.arguments) {
    if (!receive_text(fd, argument, budget)) return std::nullopt;
  }
  if (!receive_text(fd, message.working_folder, budget)) return std::nullopt;
  return message;
}

// Asks the kernel who is at the other end, so the answer does not depend on anything the peer
// sends. Both ends check this before any message bytes pass.
bool peer_is_this_user(int fd) {
  struct ucred peer {};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::geteuid();
}

void set_timeouts(int fd) {
  struct timeval limit {};
  limit.tv_sec = kPeerTimeoutSeconds;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  // The last byte stays zero from the initialiser, so the path is terminated. A longer path would
  // be cut short and name another file, which is why instance_channel_place refuses it beforehand.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

// no_instance is the only outcome that lets claim_instance take over the socket. Any other failure
// is returned as an error, so an instance that is merely slow or busy keeps its place.
enum class HandOver { delivered, no_instance };

base::Result<HandOver> try_hand_over(const std::filesystem::path& socket_path, const InstanceMessage& mine) {
  Descriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (client.fd < 0) return base::fail(errno_text("instance channel socket"));
  sockaddr_un address = socket_address(socket_path);
  if (::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // ENOENT: there is no socket file. ECONNREFUSED: the file exists but nothing listens on it, as
    // after a crash.
    if (errno == ENOENT || errno == ECONNREFUSED) return HandOver::no_instance;
    return base::fail(errno_text("instance channel connect"));
  }
  if (!peer_is_this_user(client.fd)) return base::fail("the instance channel is held by another user");
  set_timeouts(client.fd);
  char ack = 0;
  if (!send_all(client.fd, encode(mine)) || !receive_exact(client.fd, &ack, 1) || ack != kAck) {
    return base::fail("the running instance did not take the launch");
  }
  return HandOver::delivered;
}

}  // namespace

// State shared by the channel thread and whoever closes it. Descriptors are -1 until opened, and
// the destructor closes the channel, so a half-built listener can simply be dropped.
struct InstanceListener {
  int socket_fd = -1;
  int wake_read = -1;
  int wake_write = -1;
  // Stays 0 until bind has succeeded, so closing a listener that never bound does not match, and
  // so does not remove, a socket at that path.
  ino_t socket_inode = 0;
  std::filesystem::path socket_path;
  std::function<void(InstanceMessage)> on_message;
  std::mutex close_mutex;
  bool closed = false;
  base::Thread thread;
  std::atomic<pthread_t> thread_id{};

  ~InstanceListener() { close_instance_listener(*this); }
};

namespace {

// Handles one connection to its end on the channel thread, so launches are served one after
// another. on_message must return within the other side's receive timeout, or that launch reports
// a failure. A refused or malformed message gets no acknowledgement; the connection just closes.
void serve_one(InstanceListener& listener, int connection_fd) {
  Descriptor connection(connection_fd);
  if (!peer_is_this_user(connection.fd)) return;  // someone else's process: not heard
  set_timeouts(connection.fd);
  std::optional<InstanceMessage> message = decode(connection.fd);
  if (!message) return;
  // The message is taken before the acknowledgement, so a second launch that exits on it
  // never leaves arguments the running instance has not received.
  if (listener.on_message) listener.on_message(std::move(*message));
  send_all(connection.fd, std::string_view(&kAck, 1));
}

void listen_loop(InstanceListener* listener) {
  listener->thread_id.store(::pthread_self());
  for (;;) {
    // The wait has no time limit, so the wake pipe is what gets the loop out of it. It is tested
    // before the socket, so a close wins over waiting launches.
    pollfd watched[2] = {{listener->socket_fd, POLLIN, 0}, {listener->wake_read, POLLIN, 0}};
    int ready = ::poll(watched, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (watched[1].revents != 0)) return;
    if (watched[0].revents & POLLIN) {
      int connection = ::accept4(listener->socket_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) serve_one(*listener, connection);
    } else if (watched[0].revents != 0) {
      return;
    }
  }
}

}  // namespace

void close_instance_listener(InstanceListener& listener) {
  // The flag makes a second close do nothing, which happens whenever an explicit close is followed
  // by the destructor.
  std::lock_guard<std::mutex> lock(listener.close_mutex);
  if (listener.closed) return;
  listener.closed = true;
  // Must come before the join: without this byte the loop would stay in poll and the join would
  // not return.
  if (listener.wake_write >= 0) (void)!::write(listener.wake_write, "x", 1);
  if (listener.thread.joinable()) {
    if (::pthread_equal(listener.thread_id.load(), ::pthread_self())) {
      listener.thread.detach();
    } else {
      listener.thread.join();
    }
  }
  // Remove the socket only while it is still ours: a later instance may have taken the
  // place after a crash of this one's channel thread.
  struct stat info {};
  if (::lstat(listener.socket_path.c_str(), &info) == 0 && info.st_ino == listener.socket_inode) {
    ::unlink(listener.socket_path.c_str());
  }
  for (int* fd : {&listener.socket_fd, &listener.wake_read, &listener.wake_write}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// Gives, for user 1000, <XDG_RUNTIME_DIR>/<app_id>, or else /tmp/<app_id>-1000 when neither
// variable is absolute. The user number keeps users apart in a shared temporary folder. Launches
// that see different values of these variables get different places and don't find each other.
base::Result<InstanceChannelPlace> instance_channel_place(std::string_view app_id, const base::Env& env) {
  if (!is_safe_name(app_id)) return base::fail("the application identifier can't name a folder");
  std::filesystem::path folder;
  auto runtime = env.non_empty("XDG_RUNTIME_DIR");
  if (runtime && std::filesystem::path(*runtime).is_absolute()) {
    folder = std::filesystem::path(*runtime) / std::string(app_id);
  } else {
    auto temp = env.non_empty("TMPDIR");
    std::filesystem::path base_folder = temp && std::filesystem::path(*temp).is_absolute() ? *temp : "/tmp";
    folder = base_folder / (std::string(app_id) + "-" + std::to_string(::geteuid()));
  }
  InstanceChannelPlace place{folder, folder / kSocketName};
  // The terminating zero must fit too, so a path exactly as long as sun_path is already refused.
  if (place.socket.native().size() >= sizeof(sockaddr_un{}.sun_path)) {
    return base::fail("the instance channel's path is too long");
  }
  return place;
}

// Either hands `mine` to the running instance (false, no listener) or becomes the instance (true,
// with the listener). The lock is held until return, so the next launch finds a socket that
// already listens. Dropping the last reference to the listener closes the channel.
base::Result<InstanceClaim> claim_instance(const InstanceChannelPlace& place, const InstanceMessage& mine,
                                           std::function<void(InstanceMessage)> on_message) {
  if (auto made = ensure_private_folder(place.folder); !made) return base::fail(made.error());
  // The lock file is left in place on purpose of the locking: if it were deleted, two launches
  // could lock different files under one name. Close-on-exec keeps a started program from holding
  // the lock on.
  Descriptor lock_file(::open((place.folder / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock_file.fd < 0) return base::fail(errno_text("instance channel lock"));
  while (::flock(lock_file.fd, LOCK_EX) != 0) {
    if (errno != EINTR) return base::fail(errno_text("instance channel lock"));
  }

  auto handed = try_hand_over(place.socket, mine);
  if (!handed) return base::fail(handed.error());
  if (*handed == HandOver::delivered) return InstanceClaim{false, nullptr};

  struct stat old {};
  if (::lstat(place.socket.c_str(), &old) == 0) {
    // Only a socket is removed; a file of another kind is left alone and the claim fails.
    if (!S_ISSOCK(old.st_mode)) return base::fail("something that is not a socket holds the instance channel's place");
    ::unlink(place.socket.c_str());  // left by an instance that ended without closing
  }
  // From here an early return destroys the listener, which closes what was opened and removes a
  // socket already bound, still under the lock.
  auto listener = std::make_shared<InstanceListener>();
  listener->socket_path = place.socket;
  listener->on_message = std::move(on_message);
  listener->socket_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener->socket_fd < 0) return base::fail(errno_text("instance channel socket"));
  sockaddr_un address = socket_address(place.socket);
  if (::bind(listener->socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return base::fail(errno_text("instance channel bind"));
  }
  ::chmod(place.socket.c_str(), 0600);
  struct stat bound {};
  if (::lstat(place.socket.c_str(), &bound) == 0) listener->socket_inode = bound.st_ino;
  // Between bind and listen a connect is refused just as with a stale socket; the lock keeps other
  // launches from seeing that gap.
  if (::listen(listener->socket_fd, 16) != 0) return base::fail(errno_text("instance channel listen"));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return base::fail(errno_text("instance channel pipe"));
  listener->wake_read = wake[0];
  listener->wake_write = wake[1];
  bool started = false;
  // The thread gets a plain pointer because a shared one would keep the listener alive from its
  // own thread, and dropping the claim would then not close it.
  InstanceListener* raw = listener.get();
  listener->thread = base::spawn_thread(kThreadName, [raw] { listen_loop(raw); }, 0, &started);
  if (!started) return base::fail("the instance channel's thread could not start");
  return InstanceClaim{true, listener};
}

}  // namespace port

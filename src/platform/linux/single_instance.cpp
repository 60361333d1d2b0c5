#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

#include "persist/handoff.h"

namespace hl::platform::linux_backend {

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr char kHandled = 1;

bool private_dir(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// An owned file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The socket's address. A path too long for sun_path is reached through the
// folder's descriptor in /proc, which resolves to the folder itself.
std::optional<sockaddr_un> socket_address(const std::string& dir, int dir_fd, const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = dir + "/" + name;
  if (path.size() >= sizeof address.sun_path) path = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + name;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

std::string current_dir() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) return buffer.c_str();
    if (errno != ERANGE || buffer.size() > (1u << 20)) return "";
    buffer.resize(buffer.size() * 2);
  }
}

void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_le(const std::string& in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
  return value;
}

// Waits for the socket to be ready for `events` until the deadline.
bool wait_ready(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Sends the frame and reads the answer, all within the deadline.
bool send_and_wait(int fd, const std::string& frame, std::chrono::steady_clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < frame.size()) {
    ssize_t n = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_ready(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  for (;;) {
    char answer = 0;
    ssize_t n = recv(fd, &answer, 1, MSG_DONTWAIT);
    if (n == 1) return true;
    if (n == 0) return false;
    if (errno != EAGAIN && errno != EINTR) return false;
    if (!wait_ready(fd, POLLIN, deadline)) return false;
  }
}

}  // namespace

std::optional<std::string> instance_dir(const std::string& identifier) {
  struct stat st {};
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && private_dir(st)) return std::string(runtime);
  // A folder of our own in the shared /tmp: anybody could have made that
  // name first, so it counts only if it is a real folder of the user's that
  // nobody else may enter.
  std::string fallback = "/tmp/" + identifier + "-" + std::to_string(geteuid());
  if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (lstat(fallback.c_str(), &st) != 0 || !private_dir(st)) return std::nullopt;
  return fallback;
}

bool try_hand_off(const std::string& identifier, const std::vector<std::string>& args, const std::string& cwd) {
  auto dir = instance_dir(identifier);
  if (!dir) return false;
  Fd dir_fd(open(dir->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  auto address = socket_address(*dir, dir_fd.get(), identifier + std::string(persist::kHandOffEndpointSuffix));
  if (!address) return false;

  // The running instance may still be starting: its socket appears shortly
  // after its lock, and a socket left by an instance that died refuses
  // connections until the next one replaces it.
  std::optional<Fd> connection;
  for (int search = 1; search <= kHandOffSearches && !connection; ++search) {
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return false;
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0)
      connection.emplace(std::move(fd));
    else if (search < kHandOffSearches)
      std::this_thread::sleep_for(std::chrono::milliseconds(kHandOffSearchPauseMs));
  }
  if (!connection) return false;

  std::string payload = persist::encode_hand_off(cwd, args);
  if (payload.size() > UINT32_MAX) return false;
  std::string frame;
  frame.reserve(kHeaderSize + payload.size());
  put_le(frame, persist::kHandOffFormat, 8);
  put_le(frame, payload.size(), 4);
  frame += payload;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOffAnswerTimeoutMs);
  return send_and_wait(connection->get(), frame, deadline);
}

// One later start talking to the first instance.
struct SocketInstanceLock::Connection {
  SocketInstanceLock* owner = nullptr;
  int fd = -1;
  guint source = 0;
  std::string received;
  ~Connection() {
    if (source) g_source_remove(source);
    if (fd >= 0) close(fd);
  }
};

std::unique_ptr<SocketInstanceLock> SocketInstanceLock::acquire(const std::string& identifier, bool* held_elsewhere) {
  *held_elsewhere = false;
  auto dir = instance_dir(identifier);
  if (!dir) return nullptr;
  std::unique_ptr<SocketInstanceLock> lock(new SocketInstanceLock());
  lock->dir_fd_ = open(dir->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (lock->dir_fd_ < 0) return nullptr;
  std::string lock_name = identifier + std::string(persist::kInstanceLockSuffix);
  lock->lock_fd_ = openat(lock->dir_fd_, lock_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock->lock_fd_ < 0) return nullptr;
  if (flock(lock->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    *held_elsewhere = errno == EWOULDBLOCK;
    return nullptr;
  }

  // Holding the lock, whatever socket is found is one left by an instance
  // that died; it is replaced.
  lock->socket_name_ = identifier + std::string(persist::kHandOffEndpointSuffix);
  auto address = socket_address(*dir, lock->dir_fd_, lock->socket_name_);
  Fd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!address || listener.get() < 0) return lock;
  unlinkat(lock->dir_fd_, lock->socket_name_.c_str(), 0);
  if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return lock;
  // Later starts queue here until the event loop runs.
  if (listen(listener.get(), SOMAXCONN) != 0) {
    unlinkat(lock->dir_fd_, lock->socket_name_.c_str(), 0);
    return lock;
  }
  lock->listen_fd_ = listener.release();
  return lock;
}

SocketInstanceLock::~SocketInstanceLock() {
  connections_.clear();
  if (listen_source_) g_source_remove(listen_source_);
  // The socket goes before the lock, so that it never takes away the socket
  // of an instance that starts after this one.
  if (listen_fd_ >= 0) {
    unlinkat(dir_fd_, socket_name_.c_str(), 0);
    close(listen_fd_);
  }
  if (lock_fd_ >= 0) close(lock_fd_);
  if (dir_fd_ >= 0) close(dir_fd_);
}

void SocketInstanceLock::on_second_start(SecondStartHandler handler) {
  handler_ = std::move(handler);
  if (listen_fd_ >= 0 && !listen_source_) listen_source_ = g_unix_fd_add(listen_fd_, G_IO_IN, on_incoming, this);
}

gboolean SocketInstanceLock::on_incoming(gint fd, GIOCondition, gpointer data) {
  auto* self = static_cast<SocketInstanceLock*>(data);
  for (;;) {
    Fd peer(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (peer.get() < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return G_SOURCE_CONTINUE;
    }
    // The folder is the user's alone, but the socket is all that stands
    // between another user and the main window: check who connected.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.uid != geteuid())
      continue;
    auto connection = std::make_unique<Connection>();
    connection->owner = self;
    connection->fd = peer.release();
    connection->source = g_unix_fd_add(connection->fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                       on_readable, connection.get());
    self->connections_.push_back(std::move(connection));
  }
}

gboolean SocketInstanceLock::on_readable(gint fd, GIOCondition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  SocketInstanceLock* self = connection->owner;
  for (;;) {
    std::size_t wanted = kHeaderSize;
    if (connection->received.size() >= kHeaderSize) wanted += get_le(connection->received, 8, 4);
    if (connection->received.size() >= wanted) break;
    char buffer[65536];
    ssize_t n = recv(fd, buffer, std::min(sizeof buffer, wanted - connection->received.size()), 0);
    if (n > 0) {
      connection->received.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return G_SOURCE_CONTINUE;
    } else {
      // The peer went away before its frame was complete.
      connection->source = 0;
      self->finish(connection);
      return G_SOURCE_REMOVE;
    }
  }
  std::uint64_t format = get_le(connection->received, 0, 8);
  auto hand_off = persist::decode_hand_off(format, std::string_view(connection->received).substr(kHeaderSize));
  // The connection leaves the table before the handler runs, so that
  // whatever the handler does cannot pull it out from under this call.
  connection->source = 0;
  Fd peer(connection->fd);
  connection->fd = -1;
  self->finish(connection);
  if (hand_off && self->handler_) self->handler_(hand_off->args, hand_off->cwd);
  send(peer.get(), &kHandled, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  return G_SOURCE_REMOVE;
}

void SocketInstanceLock::finish(Connection* connection) {
  connections_.remove_if([connection](const std::unique_ptr<Connection>& c) { return c.get() == connection; });
}

}  // namespace hl::platform::linux_backend

namespace hl::platform {

InstanceStart acquire_instance_lock(const std::string& identifier, const std::vector<std::string>& args) {
  bool held_elsewhere = false;
  auto lock = linux_backend::SocketInstanceLock::acquire(identifier, &held_elsewhere);
  if (!held_elsewhere) return {false, std::move(lock)};
  // Whether or not the running instance took them, this start ends here.
  linux_backend::try_hand_off(identifier, args, linux_backend::current_dir());
  return {true, nullptr};
}

}  // namespace hl::platform

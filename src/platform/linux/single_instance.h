#pragma once
// The single-instance service of the Linux backend. The lock is a file
// "<identifier>-sim" held with flock(2) in the user's runtime folder; beside
// it the first instance listens on the Unix socket "<identifier>-siw", where a
// later start sends one frame:
//
//   format   8 bytes, little endian (1543, or the older 1542)
//   length   4 bytes, little endian
//   payload  `length` bytes (persist/handoff.h)
//
// and waits for the one-byte answer that the first instance writes once its
// handler has run. Only peers of the same user are heard.
#include <glib.h>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace hl::platform::linux_backend {

// How long a second start looks for the running instance's socket, and how
// long it waits for the hand-off to be handled.
inline constexpr int kHandOffSearches = 40;
inline constexpr int kHandOffSearchPauseMs = 25;
inline constexpr int kHandOffAnswerTimeoutMs = 10000;

// The folder of the single-instance objects: $XDG_RUNTIME_DIR when it is a
// folder of the user's that nobody else may enter, otherwise
// /tmp/<identifier>-<uid>, made private (0700) and checked to be the user's
// own folder and no symbolic link. Nothing when neither will do.
std::optional<std::string> instance_dir(const std::string& identifier);

// A second start: looks for the running instance's socket (40 times, 25 ms
// apart), sends it the arguments (program path first) and working directory,
// and waits at most 10 s for the answer. Whether a running instance took them.
bool try_hand_off(const std::string& identifier, const std::vector<std::string>& args, const std::string& cwd);

// The first instance's side: the held lock file and the listening socket.
class SocketInstanceLock final : public InstanceLock {
 public:
  // Takes the lock. Nothing, with *held_elsewhere set, when another process
  // holds it; nothing, with *held_elsewhere clear, when no lock could be made.
  static std::unique_ptr<SocketInstanceLock> acquire(const std::string& identifier, bool* held_elsewhere);
  ~SocketInstanceLock() override;
  SocketInstanceLock(const SocketInstanceLock&) = delete;
  SocketInstanceLock& operator=(const SocketInstanceLock&) = delete;

  void on_second_start(SecondStartHandler handler) override;

 private:
  struct Connection;
  SocketInstanceLock() = default;
  static gboolean on_incoming(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer connection);
  void finish(Connection* connection);

  int dir_fd_ = -1;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::string socket_name_;
  guint listen_source_ = 0;
  SecondStartHandler handler_;
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace hl::platform::linux_backend

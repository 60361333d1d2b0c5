#pragma once
// The part of the single-instance service that needs neither GLib nor any
// toolkit, shared by the launcher `harrowlight` and the program it starts.
//
// The lock is a file "<identifier>-sim" held with flock(2) in the user's
// runtime folder; beside it the first instance listens on the Unix socket
// "<identifier>-siw", where a later start sends one frame:
//
//   format   8 bytes, little endian (1543, or the older 1542)
//   length   4 bytes, little endian
//   payload  `length` bytes (persist/handoff.h)
//
// and waits for the one-byte answer that the first instance writes once its
// handler has run. Only peers of the same user are heard.
//
// The launcher takes the lock and opens the socket itself, then executes the
// program with both descriptors open; the program adopts them (see
// adopt_launch). A flock belongs to the open file, so it survives the exec:
// there is no moment in which the lock is free.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hl::platform::linux_backend {

// How long a second start looks for the running instance's socket, and how
// long it waits for the hand-off to be handled.
inline constexpr int kHandOffSearches = 40;
inline constexpr int kHandOffSearchPauseMs = 25;
inline constexpr int kHandOffAnswerTimeoutMs = 10000;

inline constexpr std::size_t kHandOffHeaderSize = 12;

// What the launcher hands to the program it executes, in its environment.
// The program takes them out again before anything else can inherit them.
inline constexpr const char* kLaunchLockFdVariable = "HARROWLIGHT_INSTANCE_LOCK_FD";
inline constexpr const char* kLaunchSocketFdVariable = "HARROWLIGHT_INSTANCE_SOCKET_FD";
inline constexpr const char* kLauncherPathVariable = "HARROWLIGHT_LAUNCHER";

// The folder of the single-instance objects: $XDG_RUNTIME_DIR when it is a
// folder of the user's that nobody else may enter, otherwise
// /tmp/<identifier>-<uid>, made private (0700) and checked to be the user's
// own folder and no symbolic link. Nothing when neither will do.
std::optional<std::string> instance_dir(const std::string& identifier);

// The working directory, or "" when it cannot be read.
std::string current_dir();

// A second start: looks for the running instance's socket (40 times, 25 ms
// apart), sends it the arguments (program path first) and working directory,
// and waits at most 10 s for the answer. Whether a running instance took them.
bool try_hand_off(const std::string& identifier, const std::vector<std::string>& args, const std::string& cwd);

// The objects of the first instance: the instance folder, the locked file and
// the listening socket (-1 when none could be made: later starts then go
// unheard, but this one still runs). Descriptors are close-on-exec.
struct HeldInstance {
  int dir_fd = -1;
  int lock_fd = -1;
  int listen_fd = -1;
  std::string socket_name;
};

// Takes the lock and opens the socket. Nothing, with *held_elsewhere set,
// when another process holds the lock; nothing, with *held_elsewhere clear,
// when no lock could be made.
std::optional<HeldInstance> take_instance(const std::string& identifier, bool* held_elsewhere);

// The objects a launcher passed on, when the environment names them and they
// are what they claim: the locked file of this user's instance folder, held
// by this process, and a listening socket. The variables are removed from the
// environment whatever they held. Nothing otherwise.
std::optional<HeldInstance> adopt_launch(const std::string& identifier);

// The launcher's path as the launcher passed it on (read by adopt_launch),
// or "" when this program was started directly.
const std::string& launcher_path();

// Frame helpers shared by both sides.
void put_le(std::string& out, std::uint64_t value, int bytes);
std::uint64_t get_le(const std::string& in, std::size_t at, int bytes);

}  // namespace hl::platform::linux_backend

#include "platform/linux/instance_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/config.h"

namespace {

using namespace hl::platform::linux_backend;
namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kId = "test.instance.desktop";

// A private runtime folder of the test's own.
class InstanceChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/instance-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    for (const char* v : {kLaunchLockFdVariable, kLaunchSocketFdVariable, kLauncherPathVariable}) unsetenv(v);
    fs::remove_all(dir_);
  }
  static void release(HeldInstance& held) {
    for (int fd : {held.dir_fd, held.lock_fd, held.listen_fd})
      if (fd >= 0) close(fd);
  }
  std::string dir_;
};

TEST(InstanceIdentity, TheLauncherNamesTheSameInstanceAsTheProgram) {
  auto config = hl::config::build_default();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->identifier, HARROWLIGHT_APP_ID);
}

TEST_F(InstanceChannel, TenStartsAtOnceLeaveExactlyOneHolder) {
  // Each child takes the lock or not, reports it in its status, and holds
  // what it took until every child has tried.
  int go[2], tried[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(tried), 0);
  ASSERT_EQ(pipe(done), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 10; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      char c;
      close(go[1]);
      close(tried[0]);
      close(done[1]);
      if (read(go[0], &c, 1) != 0) _exit(9);
      bool elsewhere = false;
      auto held = take_instance(kId, &elsewhere);
      int status = held ? (held->listen_fd >= 0 ? 1 : 8) : (elsewhere ? 0 : 7);
      if (write(tried[1], "t", 1) != 1) _exit(9);
      if (read(done[0], &c, 1) != 0) _exit(9);
      _exit(status);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(tried[1]);
  close(done[0]);
  close(go[1]);  // all start together
  // Every child has tried while the winner still holds the lock.
  char c;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(read(tried[0], &c, 1), 1);
  close(tried[0]);
  close(done[1]);
  int holders = 0, others = 0;
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    int code = WEXITSTATUS(status);
    ASSERT_TRUE(code == 0 || code == 1) << code;
    (code == 1 ? holders : others)++;
  }
  EXPECT_EQ(holders, 1);
  EXPECT_EQ(others, 9);
}

TEST_F(InstanceChannel, TheProgramAdoptsOnlyTheLockItsLauncherHolds) {
  bool elsewhere = false;
  auto held = take_instance(kId, &elsewhere);
  ASSERT_TRUE(held);
  std::string lock_path = dir_ + "/" + kId + "-sim";
  int same_file_other_open = open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
  int other_file = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(same_file_other_open, 0);
  ASSERT_GE(other_file, 0);

  struct Case {
    const char* name;
    const char* lock_fd;
    bool adopted;
  };
  std::string held_fd = std::to_string(held->lock_fd);
  std::string other_open = std::to_string(same_file_other_open);
  std::string other = std::to_string(other_file);
  const Case cases[] = {
      {"no variable", nullptr, false},
      {"not a number", "7x", false},
      {"standard error", "2", false},
      {"closed descriptor", "999", false},
      {"another file", other.c_str(), false},
      {"the lock file opened without the lock", other_open.c_str(), false},
      {"the held lock", held_fd.c_str(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.lock_fd) setenv(kLaunchLockFdVariable, c.lock_fd, 1);
    setenv(kLaunchSocketFdVariable, std::to_string(held->listen_fd).c_str(), 1);
    setenv(kLauncherPathVariable, "/opt/x/harrowlight", 1);
    auto adopted = adopt_launch(kId);
    EXPECT_EQ(adopted.has_value(), c.adopted);
    EXPECT_EQ(launcher_path(), "/opt/x/harrowlight");
    // Nothing the program starts later sees them.
    for (const char* v : {kLaunchLockFdVariable, kLaunchSocketFdVariable, kLauncherPathVariable})
      EXPECT_EQ(std::getenv(v), nullptr) << v;
    if (adopted) {
      EXPECT_EQ(adopted->lock_fd, held->lock_fd);
      EXPECT_EQ(adopted->listen_fd, held->listen_fd);
      EXPECT_EQ(adopted->socket_name, kId + "-siw");
      EXPECT_TRUE(fcntl(adopted->lock_fd, F_GETFD) & FD_CLOEXEC);
      close(adopted->dir_fd);
    }
  }
  // A launcher path that is not absolute is not taken.
  setenv(kLauncherPathVariable, "harrowlight", 1);
  adopt_launch(kId);
  EXPECT_EQ(launcher_path(), "");
  close(same_file_other_open);
  close(other_file);
  release(*held);
}

TEST_F(InstanceChannel, ALaterStartReachesTheQueueBeforeAnyoneListens) {
  // The launcher's socket queues a later start while the program is still
  // starting; the hand-off completes once it is read and answered.
  bool elsewhere = false;
  auto held = take_instance(kId, &elsewhere);
  ASSERT_TRUE(held);
  ASSERT_GE(held->listen_fd, 0);
  bool elsewhere_again = false;
  EXPECT_FALSE(take_instance(kId, &elsewhere_again));
  EXPECT_TRUE(elsewhere_again);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(try_hand_off(kId, {"/usr/bin/harrowlight", "--hidden", "desktop 한글 \xF0\x9F\x98\x80"}, "/home/u") ? 0 : 1);
  usleep(200000);
  int flags = fcntl(held->listen_fd, F_GETFL);
  fcntl(held->listen_fd, F_SETFL, flags & ~O_NONBLOCK);
  int peer = accept(held->listen_fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  std::string frame;
  char buffer[4096];
  for (;;) {
    if (frame.size() >= kHandOffHeaderSize && frame.size() >= kHandOffHeaderSize + get_le(frame, 8, 4)) break;
    ssize_t n = read(peer, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    frame.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(get_le(frame, 0, 8), 1543u);
  EXPECT_EQ(frame.substr(kHandOffHeaderSize),
            "/home/u\0/usr/bin/harrowlight\0--hidden\0desktop 한글 \xF0\x9F\x98\x80"s);
  ASSERT_EQ(write(peer, "\1", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(peer);
  release(*held);
}

}  // namespace

// The HTTPS client against a local release server with a test CA.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "update/download.h"
#include "util/files.h"
#include "update_signing.h"

namespace hl::update {
namespace {

namespace fs = std::filesystem;
using testing::bytes;

const std::string data_dir = HL_TEST_DATA;
const std::string installer = "MZ installer served over HTTPS";

class ReleaseServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A server started beside the test (the Windows build's tests run under
    // wine, and the server on the Linux side): "<https port> <http port>
    // <the file it serves as /installer>".
    if (const char* given = std::getenv("HL_RELEASE_SERVER")) {
      std::istringstream in(given);
      std::string file;
      ASSERT_TRUE(in >> https_port_ >> http_port_ >> std::ws && std::getline(in, file)) << given;
      installer_file_ = files::path_from_utf8(file);
      std::ofstream(installer_file_, std::ios::binary) << installer;
      return;
    }
    installer_file_ = fs::temp_directory_path() / ("hl-http-test-" + std::to_string(getpid()));
    std::ofstream(installer_file_, std::ios::binary) << installer;
    // exec: the server's parent is this process, whose end stops it.
    std::string command = "exec python3 " + data_dir + "/https_server.py " + data_dir + "/tls " +
                          installer_file_.string();
    server_ = popen(command.c_str(), "r");
    ASSERT_NE(server_, nullptr);
    ASSERT_EQ(std::fscanf(server_, "%d %d", &https_port_, &http_port_), 2);
  }
  // A suite whose set-up failed would only show its tests as skipped.
  void SetUp() override { ASSERT_GT(https_port_, 0) << "the release server did not start"; }

  static void TearDownTestSuite() {
    fs::remove(installer_file_);
    // The server notices that its parent is gone; closing waits for it only then.
  }

  static std::string https(const std::string& path) {
    return "https://localhost:" + std::to_string(https_port_) + path;
  }
  static HttpOptions options() {
    HttpOptions o;
    o.user_agent = updater_user_agent("0.1.4");
    o.ca_file = data_dir + "/tls/ca.pem";
    return o;
  }

  static inline FILE* server_ = nullptr;
  static inline int https_port_ = 0;
  static inline int http_port_ = 0;
  static inline fs::path installer_file_;
};

TEST_F(ReleaseServer, FetchesOverHttpsWithTheTestCa) {
  auto fetch = https_fetcher(options());
  auto answer = fetch(https("/manifest.json"), "application/json");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, R"({"version":"0.1.5"})");

  auto none = fetch(https("/none"), "application/json");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 204);

  auto missing = fetch(https("/missing"), "application/json");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "");  // only a successful answer's body is passed on
}

TEST_F(ReleaseServer, SendsUserAgentAndAccept) {
  auto answer = https_fetcher(options())(https("/echo"), "application/json");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->body, "harrowlight-updater/0.1.4\napplication/json");
}

TEST_F(ReleaseServer, RefusesWhatIsNotVerifiedHttps) {
  struct Case {
    const char* name;
    std::string address;
    HttpOptions options;
  };
  HttpOptions system_cas = options();
  system_cas.ca_file.reset();
  HttpOptions other_ca = options();
  other_ca.ca_file = data_dir + "/tls/other-ca.pem";
  HttpOptions dead_proxy = options();
  dead_proxy.proxy = "http://127.0.0.1:1";
  std::vector<Case> cases = {
      {"certificate from a CA other than the given one", https("/manifest.json"), other_ca},
      {"host name not in the certificate", "https://127.0.0.1:" + std::to_string(https_port_) + "/manifest.json",
       options()},
      {"plain HTTP", "http://localhost:" + std::to_string(http_port_) + "/manifest.json", options()},
      {"redirect to plain HTTP", https("/to-http"), options()},
      {"the given proxy is used", https("/manifest.json"), dead_proxy},
  };
  // Where the system's own store trusts the test CA (the Windows tests' wine
  // prefix, since WinHTTP trusts no other), the system's CAs accept it.
  if (!std::getenv("HL_SYSTEM_TRUSTS_TEST_CA"))
    cases.push_back({"certificate from an unknown CA", https("/manifest.json"), system_cas});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = https_fetcher(c.options)(c.address, "application/json");
    EXPECT_FALSE(answer) << answer->status;
  }
  auto redirected = https_fetcher(options())(https("/to-https"), "application/json");
  ASSERT_TRUE(redirected) << redirected.error().message;
  EXPECT_EQ(redirected->status, 200);
}

TEST_F(ReleaseServer, DownloadsVerifiesAndPlaces) {
  testing::ReleaseKey key;
  UpdateDescriptor d;
  d.version = "0.1.5";
  d.product_name = "Harrowlight";
  d.url = https("/installer");
  d.pubkey = key.pubkey();
  d.signature = key.signature(bytes(installer), "version:0.1.5");

  std::size_t received = 0;
  std::optional<std::uint64_t> total;
  int finished = 0;
  fs::path parent = fs::temp_directory_path() / ("hl-http-place-" + std::to_string(getpid()));
  fs::create_directories(parent);
  auto placed = download_and_place(
      d, options(), parent, "windows",
      [&](std::size_t piece, std::optional<std::uint64_t> t) {
        received += piece;
        total = t;
      },
      [&] { ++finished; });
  ASSERT_TRUE(placed) << placed.error().message;
  EXPECT_EQ(received, installer.size());
  EXPECT_EQ(total, installer.size());
  EXPECT_EQ(finished, 1);
  {
    // Closed before the folder goes: Windows deletes no open file.
    std::ifstream in(placed->file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), installer);
  }
  EXPECT_EQ(placed->file.filename(), "Harrowlight-0.1.5-installer.exe");

  d.url = https("/missing");
  auto missing = download_and_place(d, options(), parent, "windows", nullptr, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Download request failed with status: 404 Not Found");
  fs::remove_all(parent);
}

// A manifest over 1 MiB is no answer, whether its Content-Length says so or
// it simply goes on; one of 1 MiB is read.
TEST_F(ReleaseServer, ManifestLimit) {
  const std::uint64_t limit = 1 << 20;
  ASSERT_EQ(kManifestLimit, limit);
  auto fetch = https_fetcher(options());
  for (const char* kind : {"sized", "chunked"}) {
    SCOPED_TRACE(kind);
    auto at_limit = fetch(https("/" + std::string(kind) + "/" + std::to_string(limit)), "application/json");
    ASSERT_TRUE(at_limit) << at_limit.error().message;
    EXPECT_EQ(at_limit->body.size(), limit);
    auto over = fetch(https("/" + std::string(kind) + "/" + std::to_string(limit + 1)), "application/json");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "the answer is larger than 1048576 bytes");
  }
}

// An installer over the limit is refused: at once, before any of its body is
// taken, when its Content-Length says so; otherwise as soon as the bytes
// received pass the limit. Either way nothing stays on disk.
TEST_F(ReleaseServer, InstallerLimit) {
  testing::ReleaseKey key;
  fs::path parent = fs::temp_directory_path() / ("hl-http-limit-" + std::to_string(getpid()));
  fs::create_directories(parent);
  auto descriptor = [&](const std::string& path, std::uint64_t size) {
    std::string body(size, '\0');
    body[0] = 'M';
    body[1] = 'Z';
    UpdateDescriptor d;
    d.version = "0.1.5";
    d.product_name = "Harrowlight";
    d.url = https(path);
    d.pubkey = key.pubkey();
    d.signature = key.signature(bytes(body), "version:0.1.5");
    return d;
  };
  std::uint64_t received = 0;
  auto count = [&](std::size_t piece, std::optional<std::uint64_t>) { received += piece; };

  // 512 MiB, the figure the program uses; the server would send it all.
  ASSERT_EQ(kInstallerLimit, 512ull << 20);
  auto announced = download_and_place(descriptor("/sized/" + std::to_string(kInstallerLimit + 1), 16), options(),
                                      parent, "windows", count, nullptr);
  ASSERT_FALSE(announced);
  EXPECT_EQ(announced.error().message, "the answer is larger than 536870912 bytes");
  EXPECT_EQ(received, 0u);
  EXPECT_TRUE(fs::is_empty(parent));

  // Without a Content-Length the bytes are counted; a smaller limit keeps
  // the test's transfer small.
  const std::uint64_t limit = 1 << 20;
  for (const char* kind : {"chunked", "sized"}) {
    SCOPED_TRACE(kind);
    received = 0;
    const std::string over = "/" + std::string(kind) + "/" + std::to_string(limit + 1);
    auto refused = download_and_place(descriptor(over, limit + 1), options(), parent, "windows", count, nullptr, limit);
    ASSERT_FALSE(refused);
    EXPECT_LE(received, limit);
    EXPECT_TRUE(fs::is_empty(parent));

    const std::string at = "/" + std::string(kind) + "/" + std::to_string(limit);
    auto placed = download_and_place(descriptor(at, limit), options(), parent, "windows", count, nullptr, limit);
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(fs::file_size(placed->file), limit);
    fs::remove_all(placed->folder);
  }
  fs::remove_all(parent);
}

}  // namespace
}  // namespace hl::update

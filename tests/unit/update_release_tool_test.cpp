// tools/make-release's output as the program reads it: the manifest it writes
// passes the check and its signatures pass verification.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "update/check.h"
#include "update/install.h"
#include "update_signing.h"

namespace hl::update {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(MakeRelease, ManifestAndSignaturesAreAccepted) {
  if (std::system("minisign -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "the minisign program is not installed";
  std::string pattern = (fs::temp_directory_path() / "hl-release-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  const std::string deb = "!<arch>\ndebian-binary   0  0  0  100644  4  `\n2.0\n";
  const std::string exe = "MZ\x90 Harrowlight setup";
  std::ofstream(dir / "harrowlight-desktop_0.1.5_amd64.deb", std::ios::binary) << deb;
  std::ofstream(dir / "Harrowlight 0.1.5 setup.exe", std::ios::binary) << exe;

  const std::string d = "'" + dir.string() + "'";
  const std::string command = "cd " + d + " && minisign -G -W -p k.pub -s k.key > /dev/null && " +
                              "'" HL_SOURCE_DIR "/tools/make-release' --version v0.1.5 --notes 'Fixes' "
                              "--secret-key k.key --base-url https://r.example/desktop/0.1.5 --out out "
                              "harrowlight-desktop_0.1.5_amd64.deb 'Harrowlight 0.1.5 setup.exe' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string pubkey = testing::base64(read_file(dir / "k.pub"));
  const std::string manifest = read_file(dir / "out" / "latest.json");

  struct Case {
    const char* os;
    const char* kind;
    std::string body;
    const char* url;
  };
  const Case cases[] = {
      {"linux", "deb", deb, "https://r.example/desktop/0.1.5/harrowlight-desktop_0.1.5_amd64.deb"},
      {"windows", "nsis", exe, "https://r.example/desktop/0.1.5/Harrowlight%200.1.5%20setup.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    RunningContext ctx{*config::SemVer::parse("0.1.4"), c.os, "x86_64", c.kind, "Harrowlight", {}};
    auto checker = make_checker(config::UpdaterSettings{{"https://r.example/desktop/latest.json"}, pubkey, "passive"},
                                ctx);
    ASSERT_TRUE(checker);
    auto found = check(*checker, [&](const std::string&, const std::string&) -> Result<HttpAnswer> {
      return HttpAnswer{200, manifest};
    });
    ASSERT_TRUE(found && found->has_value()) << (found ? "no newer release" : found.error().message);
    const UpdateDescriptor& descriptor = **found;
    EXPECT_EQ(descriptor.version, "0.1.5");
    EXPECT_EQ(descriptor.notes, "Fixes");
    EXPECT_EQ(descriptor.url, c.url);
    auto placed = verify_and_place(testing::bytes(c.body), descriptor, dir, c.os);
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(read_file(placed->file), c.body);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace hl::update

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "update/minisign.h"
#include "util/files.h"
#include "update_signing.h"
#include "vectors.h"

namespace hl::update {
namespace {

using testing::base64;
using testing::bytes;
using testing::ReleaseKey;

std::string read_data(const std::string& name) { return hl::testing::read_vector_file("minisign/" + name); }

const std::string body = "Harrowlight 0.1.5 installer stand-in\n";
const std::string comment = "timestamp:1765000000\tfile:Harrowlight-0.1.5.deb\tversion:0.1.5";

Result<void> run(const ReleaseKey& key, const std::string& signature, const std::string& data = body,
                 const std::string& version = "0.1.5", bool require = false) {
  return minisign::verify_release(key.pubkey(), signature, bytes(data), version, require);
}

TEST(Minisign, GoodSignaturesOfBothAlgorithmsVerify) {
  ReleaseKey key;
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "ED" : "Ed");
    auto result = run(key, key.signature(bytes(body), comment, prehashed));
    EXPECT_TRUE(result) << result.error().message;
  }
  // An empty body is signed like any other.
  EXPECT_TRUE(run(key, key.signature(bytes(""), comment), ""));
}

TEST(Minisign, RejectsWhatWasNotSignedByTheReleaseKey) {
  ReleaseKey key, other;
  const std::string good = key.signature_file(bytes(body), comment);

  auto replace_line = [](std::string file, int index, const std::string& line) {
    std::vector<std::string> lines;
    std::stringstream in(file);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    lines[index] = line;
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
  };
  // The signed bytes with the key identifier replaced by the other key's.
  ReleaseKey same_secret_other_id = key;
  same_secret_other_id.key_id = other.key_id;

  struct Case {
    const char* name;
    std::string signature;
    std::string data;
  };
  std::string tampered = body;
  tampered[3] ^= 0x01;
  const Case cases[] = {
      {"another key", other.signature(bytes(body), comment), body},
      {"another key id", same_secret_other_id.signature(bytes(body), comment), body},
      {"tampered byte", base64(good), tampered},
      {"tampered byte, legacy", key.signature(bytes(body), comment, false), tampered},
      {"appended byte", base64(good), body + "x"},
      {"tampered trusted comment",
       base64(replace_line(good, 2, "trusted comment: timestamp:1765000000\tfile:x\tversion:0.1.5")), body},
      {"trusted comment for another version", key.signature(bytes(body), "version:0.1.6"), body},
      {"signed version with other build", key.signature(bytes(body), "version:0.1.5+b2"), body},
      {"unknown algorithm", base64(replace_line(good, 1, base64("Eq" + std::string(72, 'x')))), body},
      {"short signature line", base64(replace_line(good, 1, base64(std::string(73, 'x')))), body},
      {"no trusted comment line", base64(replace_line(good, 2, "comment: version:0.1.5")), body},
      {"three lines", base64("untrusted comment: x\n" + base64(std::string(74, 'x')) + "\ntrusted comment: c\n"), body},
      {"not base64", "not base64!", body},
      {"unpadded base64", base64(good).substr(0, base64(good).find('=')), body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(run(key, c.signature, c.data));
  }
}

TEST(Minisign, PublicKeyDecoding) {
  ReleaseKey key;
  auto decoded = minisign::decode_public_key(key.pubkey());
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->key_id, key.key_id);
  EXPECT_EQ(decoded->key, key.pk);

  // The key this program is built with decodes.
  EXPECT_TRUE(minisign::decode_public_key(HARROWLIGHT_TEST_PUBKEY));

  for (const std::string& bad : {std::string(""), base64("untrusted comment: k\n"),
                                 base64("untrusted comment: k\n" + base64("Ed" + std::string(39, 'k')) + "\n"),
                                 base64("untrusted comment: k\n" + base64("ED" + std::string(40, 'k')) + "\n"),
                                 std::string("@@@")}) {
    EXPECT_FALSE(minisign::decode_public_key(bad)) << bad;
  }
}

TEST(Minisign, VersionRule) {
  struct Case {
    const char* comment;
    const char* expected;
    bool require;
    bool ok;
  };
  const Case cases[] = {
      {"version:0.1.5", "0.1.5", false, true},
      {"version:v0.1.5", "0.1.5", false, true},
      {"timestamp:1\tversion:0.1.5\tfile:x", "v0.1.5", false, true},
      {"version:0.1.6", "0.1.5", false, false},
      {"version:0.1.5-rc.1", "0.1.5", false, false},
      {"version:0.1.5+b1", "0.1.5+b2", false, false},
      {"version:0.1.5+b1", "0.1.5+b1", false, true},
      {"version:nightly", "nightly", false, true},  // not semantic versions: the texts decide
      {"version:nightly", "0.1.5", false, false},
      {"version:0.1.5\tversion:0.1.6", "0.1.5", false, true},  // the first field counts
      {"timestamp:1\tfile:x", "0.1.5", false, true},
      {"timestamp:1\tfile:x", "0.1.5", true, false},
      {"", "0.1.5", false, true},
      {"file:x version:0.1.6", "0.1.5", false, true},  // not a field of its own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(minisign::check_signed_version(c.comment, c.expected, c.require).ok(), c.ok);
  }
}

// Files made with the minisign program itself (minisign -G -W; -S with and
// without -l; trusted comments with TAB-separated fields).
TEST(Minisign, FilesFromTheMinisignProgram) {
  const std::string pubkey = base64(read_data("release.pub"));
  const std::string installer = read_data("installer.bin");
  ASSERT_FALSE(installer.empty());
  auto verify = [&](const char* signature_file, const std::string& data, const char* version) {
    return minisign::verify_release(pubkey, base64(read_data(signature_file)), bytes(data), version, false);
  };
  EXPECT_TRUE(verify("installer.bin.minisig", installer, "0.1.5"));
  EXPECT_TRUE(verify("installer.bin.legacy.minisig", installer, "0.1.5"));
  EXPECT_FALSE(verify("installer.bin.v016.minisig", installer, "0.1.5"));
  EXPECT_TRUE(verify("installer.bin.v016.minisig", installer, "0.1.6"));
  EXPECT_FALSE(verify("installer.bin.minisig", installer + " ", "0.1.5"));
  EXPECT_FALSE(minisign::verify_release(ReleaseKey().pubkey(), base64(read_data("installer.bin.minisig")),
                                        bytes(installer), "0.1.5", false));
}

// The shared table of files made by the minisign program: the key and the
// signature carried as base64 of their whole text, as the build and the
// manifest carry them.
TEST(Minisign, SharedVectors) {
  const auto doc = hl::testing::read_vectors("minisign.json");
  ASSERT_GE(doc["cases"].size(), 10u);
  for (const auto& c : doc["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const std::string pubkey = base64(hl::testing::read_vector_file(c["public_key"]));
    const std::string signature = base64(hl::testing::read_vector_file(c["signature"]));
    const std::string file = hl::testing::read_vector_file(c["file"]);
    auto verified = minisign::verify_release(pubkey, signature, bytes(file), c["version"].get<std::string>(),
                                             c.value("require_signed_version", false));
    EXPECT_EQ(verified.ok(), c["valid"].get<bool>()) << (verified ? "" : verified.error().message);
  }
}

// The updater verifies an installer from its file: both algorithms, the
// minisign program's own files, an empty file, and a file whose bytes differ.
// The file's name is Korean, as a user's temporary folder may be on Windows.
TEST(Minisign, VerifiesFiles) {
  const std::string pubkey = base64(read_data("release.pub"));
  const std::string installer = read_data("installer.bin");
  ReleaseKey key;
  struct Case {
    const char* name;
    std::string pubkey;
    std::string signature;
    std::string file;
    bool ok;
  };
  const Case cases[] = {
      {"ED from minisign", pubkey, base64(read_data("installer.bin.minisig")), installer, true},
      {"Ed from minisign", pubkey, base64(read_data("installer.bin.legacy.minisig")), installer, true},
      {"ED, a byte more", pubkey, base64(read_data("installer.bin.minisig")), installer + " ", false},
      {"Ed, a byte more", pubkey, base64(read_data("installer.bin.legacy.minisig")), installer + " ", false},
      {"ED, empty", key.pubkey(), key.signature(bytes(""), comment), "", true},
      {"Ed, empty", key.pubkey(), key.signature(bytes(""), comment, false), "", true},
      {"another key", key.pubkey(), base64(read_data("installer.bin.minisig")), installer, false},
  };
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / files::path_from_utf8("hl-설치 파일-" + std::to_string(getpid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.file;
    auto k = minisign::decode_public_key(c.pubkey);
    auto sig = minisign::decode_signature(c.signature);
    ASSERT_TRUE(k && sig);
    auto verified = minisign::verify_file(*k, *sig, path);
    EXPECT_EQ(verified.ok(), c.ok) << (verified ? "" : verified.error().message);
    EXPECT_EQ(minisign::verify(*k, *sig, bytes(c.file)).ok(), c.ok);
  }
  std::filesystem::remove(path);

  // What is not a regular file is no installer, whatever it holds.
  auto k = minisign::decode_public_key(pubkey);
  auto sig = minisign::decode_signature(base64(read_data("installer.bin.minisig")));
  ASSERT_TRUE(k && sig);
  EXPECT_FALSE(minisign::verify_file(*k, *sig, path));
  std::filesystem::create_directory(path);
  EXPECT_FALSE(minisign::verify_file(*k, *sig, path));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace hl::update

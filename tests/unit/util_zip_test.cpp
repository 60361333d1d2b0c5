// The ZIP reading interface against the shared archives of
// tests/data/vectors/zip.json, from memory and from a file; every
// implementation of util/zip_reader.h must pass this file unchanged. The
// small zlib reader (the one behind the interface on Windows) runs the same
// table here, beside whichever implementation this build uses.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "util/zip_reader.h"
#include "util/zip_zlib.h"
#include "vectors.h"

namespace hl::zip {
namespace {

using hl::testing::from_hex;

template <class Archive>
void check(Result<Archive> opened, const nlohmann::json& c) {
  ASSERT_EQ(opened.ok(), c["opens"].get<bool>()) << (opened ? "" : opened.error().message);
  if (!opened) return;
  Archive& archive = *opened;
  const auto& expected = c["entries"];
  ASSERT_EQ(archive.entries().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& e = expected[i];
    SCOPED_TRACE(e["name"].get<std::string>());
    EXPECT_EQ(archive.entries()[i].name, e["name"].get<std::string>());
    EXPECT_EQ(archive.entries()[i].is_link, e["link"].get<bool>());
    if (e["link"].get<bool>()) continue;
    std::vector<std::uint8_t> content;
    auto read = archive.read(i, [&](std::span<const std::uint8_t> piece) -> Result<void> {
      content.insert(content.end(), piece.begin(), piece.end());
      return {};
    });
    if (e.value("read_fails", false)) {
      EXPECT_FALSE(read);
    } else {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(content, from_hex(e["content"]));
    }
  }
  EXPECT_FALSE(archive.read(expected.size(), [](auto) -> Result<void> { return {}; }));
}

template <class Archive>
class ZipReader : public ::testing::Test {};
using Implementations = ::testing::Types<Reader, ZlibReader>;
TYPED_TEST_SUITE(ZipReader, Implementations);

TYPED_TEST(ZipReader, SharedVectors) {
  using Archive = TypeParam;
  const auto doc = hl::testing::read_vectors("zip.json");
  ASSERT_GE(doc["cases"].size(), 5u);
  for (const auto& c : doc["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const std::string bytes = hl::testing::read_vector_file(c["archive"]);
    ASSERT_FALSE(bytes.empty());
    {
      SCOPED_TRACE("from memory");
      check(Archive::open(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())), c);
    }
    {
      SCOPED_TRACE("from a file");
      check(Archive::open(std::filesystem::path(HL_VECTORS) / c["archive"].get<std::string>()), c);
    }
  }
}

// A sink's error stops the reading and comes back as the result.
TYPED_TEST(ZipReader, SinkErrorStopsReading) {
  auto archive = TypeParam::open(std::filesystem::path(HL_VECTORS) / "zip/plain.zip");
  ASSERT_TRUE(archive);
  int pieces = 0;
  auto read = archive->read(0, [&](auto) -> Result<void> {
    ++pieces;
    return make_error("disk full");
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "disk full");
  EXPECT_EQ(pieces, 1);
}

// No bytes at all are an archive without entries (libzip writes such an
// archive as an empty file).
TYPED_TEST(ZipReader, EmptyBytesAreAnEmptyArchive) {
  auto archive = TypeParam::open(std::span<const std::uint8_t>());
  ASSERT_TRUE(archive) << archive.error().message;
  EXPECT_TRUE(archive->entries().empty());
  EXPECT_FALSE(archive->read(0, [](auto) -> Result<void> { return {}; }));
}

// What the zlib reader refuses beyond the table: plain.zip changed in its
// end record or around it, the way other writers' archives differ.
TEST(ZlibReader, RefusesWhatItDoesNotRead) {
  const std::string text = hl::testing::read_vector_file("zip/plain.zip");
  const std::vector<std::uint8_t> plain(text.begin(), text.end());
  const std::size_t end = plain.size() - 22;  // the end record, without a comment
  ASSERT_EQ(plain[end], 'P');
  ASSERT_EQ(plain[end + 3], 6);
  auto set16 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> change;
    bool opens;
  };
  const Case cases[] = {
      {"unchanged", [](auto&) {}, true},
      {"a comment", [&](auto& b) { set16(b, end + 20, 3); b.insert(b.end(), {'h', 'i', '!'}); }, true},
      {"a comment shorter than stated", [&](auto& b) { set16(b, end + 20, 4); b.insert(b.end(), {'h', 'i', '!'}); }, false},
      {"a byte after the end record", [](auto& b) { b.push_back(0); }, false},
      {"bytes before the archive", [](auto& b) { b.insert(b.begin(), {'M', 'Z'}); }, false},
      {"ZIP64 entry count", [&](auto& b) { set16(b, end + 8, 0xffff); set16(b, end + 10, 0xffff); }, false},
      {"ZIP64 directory offset", [&](auto& b) { set16(b, end + 16, 0xffff); set16(b, end + 18, 0xffff); }, false},
      {"the second disk", [&](auto& b) { set16(b, end + 4, 1); }, false},
      {"fewer entries than the directory holds", [&](auto& b) { set16(b, end + 8, 3); set16(b, end + 10, 3); }, false},
      {"more entries than the directory holds", [&](auto& b) { set16(b, end + 8, 5); set16(b, end + 10, 5); }, false},
      {"the end record alone", [&](auto& b) { b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(end)); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = plain;
    c.change(bytes);
    auto opened = ZlibReader::open(bytes);
    EXPECT_EQ(opened.ok(), c.opens) << (opened ? "" : opened.error().message);
    if (opened) {
      EXPECT_EQ(opened->entries().size(), 4u);
    }
  }
}

// A NUL inside a name is refused (libzip, which cannot refuse it, reads
// it as a space: this case is not in the shared table).
TEST(ZlibReader, RefusesANulInAName) {
  EXPECT_FALSE(ZlibReader::open(std::filesystem::path(HL_VECTORS) / "zip/nul-name.zip"));
  auto renamed = hl::testing::read_vector_file("zip/nul-name.zip");
  for (std::size_t at = renamed.find(std::string("a\0b", 3)); at != std::string::npos; at = renamed.find(std::string("a\0b", 3), at))
    renamed[at + 1] = '_';
  auto opened = ZlibReader::open(std::span(reinterpret_cast<const std::uint8_t*>(renamed.data()), renamed.size()));
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->entries().at(0).name, "a_b.txt");
}

// Reading from a file goes on reading the file: a file cut after opening
// fails the read rather than giving what is left.
TEST(ZlibReader, FileCutAfterOpening) {
  const std::string text = hl::testing::read_vector_file("zip/plain.zip");
  const auto path = std::filesystem::path(::testing::TempDir()) / "zlib-reader-cut.zip";
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  {
    auto archive = ZlibReader::open(path);
    ASSERT_TRUE(archive) << archive.error().message;
    std::filesystem::resize_file(path, 100);
    EXPECT_FALSE(archive->read(0, [](auto) -> Result<void> { return {}; }));
  }
  // Closed first: Windows removes no file that is open without leave to.
  std::filesystem::remove(path);
  EXPECT_FALSE(ZlibReader::open(path));
}

}  // namespace
}  // namespace hl::zip

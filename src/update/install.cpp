#include "update/install.h"

#include <array>
#include <cstring>
#include <memory>
#include <system_error>

#include "update/minisign.h"
#include "util/crypto.h"
#include "util/files.h"
#include "util/zip_reader.h"

namespace hl::update {
namespace fs = std::filesystem;
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

const char* extension_of(FileKind kind) {
  switch (kind) {
    case FileKind::nsis: return ".exe";
    case FileKind::msi: return ".msi";
    case FileKind::deb: return ".deb";
    case FileKind::zip: return ".zip";
  }
  return "";
}

// A component that Windows may read as "..": it drops trailing dots and
// blanks from a path's components, so "... " or ". ." can name the parent.
bool dots_and_blanks(std::string_view part) {
  return part.size() >= 2 && part.find_first_not_of(". ") == std::string_view::npos;
}

// An entry name that stays inside the folder it is extracted to: relative,
// without ".." components, on either kind of separator. A colon is refused
// anywhere: on Windows it starts a drive ("C:x") or names a data stream of
// another file ("setup.exe:x").
bool safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.find(':') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    auto end = name.find_first_of("/\\", start);
    auto part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == ".." || dots_and_blanks(part)) return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::optional<FileKind> detect_file_kind(std::span<const std::uint8_t> head, std::string_view os) {
  static constexpr std::array<std::uint8_t, 8> ole = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (head.size() < 2) return std::nullopt;
  if (head[0] == 'M' && head[1] == 'Z') return FileKind::nsis;
  if (head.size() >= ole.size() && std::memcmp(head.data(), ole.data(), ole.size()) == 0) return FileKind::msi;
  if (head.size() >= 4 && head[0] == 'P' && head[1] == 'K' &&
      ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6) || (head[2] == 7 && head[3] == 8)))
    return FileKind::zip;
  if (starts_with(head, std::string_view("PK00PK\x03\x04", 8))) return FileKind::zip;
  if (os == "linux" && starts_with(head, "!<arch>\ndebian-binary")) return FileKind::deb;
  return std::nullopt;
}

std::string temp_folder_name(std::string_view product, std::string_view version, std::string_view random_part) {
  return std::string(product) + "-" + std::string(version) + "-updater-" + std::string(random_part);
}

std::string installer_file_name(std::string_view product, std::string_view version, FileKind kind) {
  return std::string(product) + "-" + std::string(version) + "-installer" + extension_of(kind);
}

Result<fs::path> create_temp_folder(const fs::path& parent, std::string_view product, std::string_view version) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 32; ++attempt) {
    std::string random_part;
    for (int i = 0; i < 6; ++i) {
      auto drawn = crypto::random_below(static_cast<std::uint32_t>(alphabet.size()));
      if (!drawn) return drawn.error();
      random_part += alphabet[*drawn];
    }
    fs::path folder = parent / files::path_from_utf8(temp_folder_name(product, version, random_part));
    std::error_code ec;
    if (fs::create_directory(folder, ec)) return folder;
    if (ec) return make_error("cannot create " + files::utf8_of(folder) + ": " + ec.message());
  }
  return make_error("no free temporary folder name");
}

namespace {

// Extracts the whole archive into `folder`.
Result<void> extract_archive(zip::Reader& archive, const fs::path& folder) {
  const auto& entries = archive.entries();
  // Every entry is judged before anything is written.
  for (const auto& entry : entries) {
    if (!safe_entry_name(entry.name)) return make_error("the archive has an entry outside its folder");
    if (entry.is_link) return make_error("the archive has a link entry");
  }

  for (std::size_t index = 0; index < entries.size(); ++index) {
    std::string name = entries[index].name;
    for (char& c : name)
      if (c == '\\') c = '/';
    fs::path target = folder / files::path_from_utf8(name).relative_path();
    std::error_code ec;
    if (name.back() == '/') {
      fs::create_directories(target, ec);
      if (ec) return make_error("cannot create " + files::utf8_of(target));
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) return make_error("cannot create " + files::utf8_of(target.parent_path()));
    auto out = files::NewFile::create(target, files::FileAccess::system_default);
    if (!out) return out.error();
    auto read = archive.read(index, [&](std::span<const std::uint8_t> piece) -> Result<void> {
      if (!out->write(piece)) return make_error("cannot extract " + name);
      return {};
    });
    if (!out->close() && read) return make_error("cannot extract " + name);
    if (!read) return read;
  }
  return {};
}

}  // namespace

Result<void> extract_zip(std::span<const std::uint8_t> bytes, const fs::path& folder) {
  auto archive = zip::Reader::open(bytes);
  if (!archive) return archive.error();
  return extract_archive(*archive, folder);
}

Result<void> extract_zip(const fs::path& file, const fs::path& folder) {
  auto archive = zip::Reader::open(file);
  if (!archive) return archive.error();
  return extract_archive(*archive, folder);
}

Result<std::pair<fs::path, FileKind>> find_installer(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto extension = it->path().extension();
    if (extension == ".exe") return std::pair{it->path(), FileKind::nsis};
    if (extension == ".msi") return std::pair{it->path(), FileKind::msi};
  }
  if (ec) return make_error("cannot list " + files::utf8_of(folder));
  return make_error("the archive holds no installer at its top level");
}

struct InstallerReceiver::State {
  minisign::PublicKey key;
  minisign::Signature signature;
  std::string product;
  std::string version;
  fs::path temp_parent;
  std::string os;
  std::uint64_t limit = 0;

  std::uint64_t received = 0;
  std::vector<std::uint8_t> head;  // the first bytes, until the kind is known
  std::optional<FileKind> kind;
  std::optional<fs::path> folder;
  fs::path file;
  std::optional<files::NewFile> out;
  bool failed = false;
  bool placed = false;

  ~State() {
    close_file();
    if (!placed) remove_folder();
  }

  void close_file() { out.reset(); }
  void remove_folder() {
    if (!folder) return;
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
    folder.reset();
  }
  Error fail(std::string message) {
    failed = true;
    close_file();
    remove_folder();
    return make_error(std::move(message));
  }

  Result<void> write_all(std::span<const std::uint8_t> bytes) {
    if (!out->write(bytes)) return fail("cannot write " + files::utf8_of(file));
    return {};
  }

  // The kind is known from the first bytes: the folder and the file are made
  // and what came so far is written.
  Result<void> open_file() {
    kind = detect_file_kind(std::span(head).first(std::min<std::size_t>(head.size(), kHeadBytes)), os);
    if (!kind) return fail("invalid installer format");
    auto made = create_temp_folder(temp_parent, product, version);
    if (!made) return fail(made.error().message);
    folder = *made;
    file = *folder / files::path_from_utf8(installer_file_name(product, version, *kind));
    auto created = files::NewFile::create(file, files::FileAccess::system_default);
    if (!created) return fail(created.error().message);
    out = std::move(*created);
    auto written = write_all(head);
    head = {};
    return written;
  }

  // Longer than any signature detect_file_kind looks for.
  static constexpr std::size_t kHeadBytes = 32;
};

InstallerReceiver::InstallerReceiver(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstallerReceiver::InstallerReceiver(InstallerReceiver&&) noexcept = default;
InstallerReceiver& InstallerReceiver::operator=(InstallerReceiver&&) noexcept = default;
InstallerReceiver::~InstallerReceiver() = default;

Result<InstallerReceiver> InstallerReceiver::start(const UpdateDescriptor& d, fs::path temp_parent, std::string os,
                                                   std::uint64_t limit) {
  auto key = minisign::decode_public_key(d.pubkey);
  if (!key) return key.error();
  auto signature = minisign::decode_signature(d.signature);
  if (!signature) return signature.error();
  if (auto comment = minisign::verify_comment(*key, *signature); !comment) return comment.error();
  if (auto named = minisign::check_signed_version(signature->trusted_comment, d.version, d.require_signed_version);
      !named)
    return named.error();
  auto state = std::make_unique<State>();
  state->key = *key;
  state->signature = std::move(*signature);
  state->product = d.product_name;
  state->version = d.version;
  state->temp_parent = std::move(temp_parent);
  state->os = std::move(os);
  state->limit = limit;
  return InstallerReceiver(std::move(state));
}

Result<void> InstallerReceiver::receive(std::span<const std::uint8_t> piece) {
  State& s = *state_;
  if (s.failed || s.placed) return make_error("the installer was already refused or placed");
  s.received += piece.size();
  if (s.received > s.limit) return s.fail("the installer is larger than " + std::to_string(s.limit) + " bytes");
  if (s.out) return s.write_all(piece);
  s.head.insert(s.head.end(), piece.begin(), piece.end());
  if (s.head.size() < State::kHeadBytes) return {};
  return s.open_file();
}

Result<PlacedInstaller> InstallerReceiver::finish() {
  State& s = *state_;
  if (s.failed || s.placed) return make_error("the installer was already refused or placed");
  if (!s.out) {
    if (auto opened = s.open_file(); !opened) return opened.error();
  }
  if (auto verified = minisign::verify_file(s.key, s.signature, s.file); !verified)
    return s.fail(verified.error().message);
  s.close_file();
  PlacedInstaller placed{*s.folder, s.file, *s.kind};
  if (*s.kind == FileKind::zip) {
    if (auto extracted = extract_zip(s.file, *s.folder); !extracted) return s.fail(extracted.error().message);
    std::error_code ec;
    if (!fs::remove(s.file, ec)) return s.fail("cannot remove " + files::utf8_of(s.file));
    auto found = find_installer(*s.folder);
    if (!found) return s.fail(found.error().message);
    placed.file = found->first;
    placed.kind = found->second;
  }
  s.placed = true;
  return placed;
}

Result<PlacedInstaller> verify_and_place(std::span<const std::uint8_t> body, const UpdateDescriptor& d,
                                         const fs::path& temp_parent, std::string_view os) {
  auto receiver = InstallerReceiver::start(d, temp_parent, std::string(os));
  if (!receiver) return receiver.error();
  if (auto received = receiver->receive(body); !received) return received.error();
  return receiver->finish();
}

std::string escape_nsis_argument(std::string_view arg) {
  const bool quote = arg.empty() || arg.find_first_of(" \t/") != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  if (quote) {
    out.append(backslashes * 2, '\\');
    out += '"';
  } else {
    out.append(backslashes, '\\');
  }
  return out;
}

std::string escape_msi_argument(std::string_view arg) {
  if (arg.empty()) return "\"\"\"\"";
  if (arg.find_first_of(" \"") == std::string_view::npos) return std::string(arg);
  std::string escaped;
  for (char c : arg) {
    if (c == '"')
      escaped += "\"\"\"\"";
    else
      escaped += c;
  }
  auto eq = escaped.find('=');
  if (escaped.front() == '-' && eq != std::string::npos)
    return escaped.substr(0, eq) + "=\"\"" + escaped.substr(eq + 1) + "\"\"";
  return "\"\"" + escaped + "\"\"";
}

std::vector<std::string> nsis_parameters(const UpdateDescriptor& d) {
  std::vector<std::string> p;
  if (d.install_mode == InstallMode::quiet) p.push_back("/S");
  if (d.install_mode == InstallMode::passive) p.push_back("/P");
  p.push_back("/UPDATE");
  if (d.relaunch) {
    if (d.install_mode != InstallMode::basic_ui) p.push_back("/R");
    p.push_back("/ARGS");
    for (auto& arg : d.args) p.push_back(escape_nsis_argument(arg));
  }
  p.insert(p.end(), d.installer_args.begin(), d.installer_args.end());
  return p;
}

std::vector<std::string> msi_parameters(const UpdateDescriptor& d, std::string_view package) {
  std::vector<std::string> p{"/i", "\"" + std::string(package) + "\""};
  switch (d.install_mode) {
    case InstallMode::basic_ui: p.push_back("/qb+"); break;
    case InstallMode::quiet: p.push_back("/quiet"); break;
    case InstallMode::passive: p.push_back("/passive"); break;
  }
  p.push_back("/promptrestart");
  p.insert(p.end(), d.installer_args.begin(), d.installer_args.end());
  if (d.relaunch) {
    p.push_back("AUTOLAUNCHAPP=True");
    std::vector<std::string> escaped;
    for (auto& arg : d.args) escaped.push_back(escape_msi_argument(arg));
    p.push_back("LAUNCHAPPARGS=\"" + join_parameters(escaped) + "\"");
  }
  return p;
}

std::string msiexec_file(const std::optional<std::string>& systemroot) {
  if (systemroot) return *systemroot + "\\System32\\msiexec.exe";
  return "msiexec.exe";
}

std::string join_parameters(const std::vector<std::string>& parameters) {
  std::string out;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) out += ' ';
    out += parameters[i];
  }
  return out;
}

Result<HandOff> windows_hand_off(const PlacedInstaller& placed, const UpdateDescriptor& d,
                                 const std::optional<std::string>& systemroot) {
  switch (placed.kind) {
    case FileKind::nsis: return HandOff{files::utf8_of(placed.file), join_parameters(nsis_parameters(d))};
    case FileKind::msi:
      return HandOff{msiexec_file(systemroot), join_parameters(msi_parameters(d, files::utf8_of(placed.file)))};
    case FileKind::zip:
    case FileKind::deb: break;
  }
  return make_error("no Windows installer to start");
}

}  // namespace hl::update

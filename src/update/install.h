#pragma once
// Placing a verified installer: telling its kind from the first bytes,
// writing it (or the archive's contents) into a new temporary folder, and the
// parameters with which the installer is started.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "update/descriptor.h"
#include "util/result.h"

namespace hl::update {

enum class FileKind { nsis, msi, zip, deb };

// The kind of a downloaded file from its first bytes; the Debian package is
// known only when the target operating system is "linux".
std::optional<FileKind> detect_file_kind(std::span<const std::uint8_t> head, std::string_view os);

// "<product>-<version>-updater-" followed by the random part.
std::string temp_folder_name(std::string_view product, std::string_view version, std::string_view random_part);

// "<product>-<version>-installer" followed by ".exe", ".msi" or ".deb".
std::string installer_file_name(std::string_view product, std::string_view version, FileKind kind);

// Creates a new folder in `parent` named as above with 6 random letters and
// digits, trying another random part when the name is taken.
Result<std::filesystem::path> create_temp_folder(const std::filesystem::path& parent, std::string_view product,
                                                 std::string_view version);

// Extracts a ZIP archive held in memory into `folder`. Refuses the whole
// archive when an entry has an absolute path, a ".." component or is a link.
Result<void> extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder);

// The first top-level entry of `folder`, in directory order, whose extension
// is exactly "exe" (NSIS) or "msi" (MSI).
Result<std::pair<std::filesystem::path, FileKind>> find_installer(const std::filesystem::path& folder);

struct PlacedInstaller {
  std::filesystem::path folder;  // the new temporary folder
  std::filesystem::path file;    // the installer to start
  FileKind kind = FileKind::nsis;
};

// Verifies the downloaded body against the descriptor's signature and, only
// when that passes, places it in a new folder under `temp_parent`. A folder
// created by a failed attempt is removed.
Result<PlacedInstaller> verify_and_place(std::span<const std::uint8_t> body, const UpdateDescriptor& descriptor,
                                         const std::filesystem::path& temp_parent, std::string_view os);

// Standard Windows command-line quoting, extended to the slash.
std::string escape_nsis_argument(std::string_view argument);
// msiexec property quoting.
std::string escape_msi_argument(std::string_view argument);

// The NSIS installer's parameters, one argument per element.
std::vector<std::string> nsis_parameters(const UpdateDescriptor& descriptor);
// msiexec's parameters for the package at `package` (a Windows path text).
std::vector<std::string> msi_parameters(const UpdateDescriptor& descriptor, std::string_view package);
// SYSTEMROOT + "\System32\msiexec.exe", or "msiexec.exe" when it is not set.
std::string msiexec_file(const std::optional<std::string>& systemroot);
// Arguments joined by single spaces into one text.
std::string join_parameters(const std::vector<std::string>& parameters);

// What the Windows shell is asked to start: the installer itself for NSIS,
// msiexec for an MSI package.
struct HandOff {
  std::string file;
  std::string parameters;
};
Result<HandOff> windows_hand_off(const PlacedInstaller& placed, const UpdateDescriptor& descriptor,
                                 const std::optional<std::string>& systemroot);

}  // namespace hl::update

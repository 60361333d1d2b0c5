#pragma once
// The result of a successful update check, kept until an install takes it.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hl::update {

// How the installer's user interface runs ("installMode").
enum class InstallMode { basic_ui, quiet, passive };

struct UpdateDescriptor {
  std::string version;          // canonical semantic-version text, no leading "v"
  std::string current_version;  // the running version in the same form
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339 text as published
  std::string url;                      // installer download address
  std::string signature;                // base64 of the minisign signature file
  std::string product_name;             // names the temporary installer files

  // What the download needs; this build configures none of them.
  std::vector<std::pair<std::string, std::string>> headers;

  // What the install needs.
  std::string pubkey;  // base64 of the minisign public-key file
  InstallMode install_mode = InstallMode::passive;
  std::vector<std::string> installer_args;
  bool require_signed_version = false;
  std::vector<std::string> args;  // the program's own arguments after its path
  bool relaunch = true;

  bool operator==(const UpdateDescriptor&) const = default;
};

}  // namespace hl::update

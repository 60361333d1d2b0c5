#pragma once
// The result of a successful update check, kept until an install takes it.
#include <string>

namespace hl::update {

struct UpdateDescriptor {
  std::string version;
  std::string date;
  std::string body;
  std::string url;
  std::string signature;
  bool operator==(const UpdateDescriptor&) const = default;
};

}  // namespace hl::update

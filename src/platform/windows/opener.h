#pragma once
// The external opener: an address goes to the program the user chose for it
// (the default browser, the mail program) through the shell's default verb.
#include <string>

#include "platform/platform.h"

namespace hl::platform::windows_backend {

class ShellOpener final : public Opener {
 public:
  Result<void> open(const std::string& address) override;
};

}  // namespace hl::platform::windows_backend

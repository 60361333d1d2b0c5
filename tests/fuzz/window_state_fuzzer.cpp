// The window-state file as it may be found on disk: any bytes. A file the
// reader accepts must write back to a text that reads as the same records and
// writes the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "persist/window_state.h"

using namespace hl::persist;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto placements = parse_window_state_file(text);
  if (!placements) return 0;
  auto written = window_state_file_text(*placements);
  auto again = parse_window_state_file(written);
  if (!again || *again != *placements || window_state_file_text(*again) != written) std::abort();
  // The restore rules take any record.
  const Rect monitors[] = {{0, 0, 1920, 1080}, {-2147483647 - 1, -2147483647 - 1, 4294967295u, 4294967295u}};
  for (const auto& [label, record] : *placements) (void)plan_restore(record, monitors);
  return 0;
}

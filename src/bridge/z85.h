#pragma once
// Z85 (ZeroMQ base-85): every four bytes, read big-endian, become five
// characters. The input length must be a multiple of four.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace hl::bridge {

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// The invoke key of this run: 16 bytes of the OS random source in Z85 (20 characters).
std::string generate_invoke_key();

}  // namespace hl::bridge

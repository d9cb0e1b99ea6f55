#pragma once
// The one CRC-32 of the project: ROM digests, save states, recordings and the ROM report
// all sum their bytes here.

#include <cstdint>
#include <span>

namespace brimtock {

// CRC-32 with the polynomial and conventions of zlib's crc32 (reflected 0xEDB88320,
// register and result inverted): crc is the value of the bytes before, 0 to begin, so
// Crc32(Crc32(0, a), b) is the CRC of a followed by b.
uint32_t Crc32(uint32_t crc, std::span<const uint8_t> bytes);

}  // namespace brimtock

#include "services/crc32.h"

// The implementation is chosen here and nowhere else: ISA-L's reflected CRC-32 is zlib's
// (the same polynomial, register and conventions), several times faster where the
// processor multiplies without carries; without ISA-L the same sum comes from zlib.
#if BRIMTOCK_HAVE_ISAL
#include <isa-l/crc.h>
#else
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#endif

namespace brimtock {

#if BRIMTOCK_HAVE_ISAL
uint32_t Crc32(uint32_t crc, std::span<const uint8_t> bytes) {
  return crc32_gzip_refl(crc, bytes.data(), bytes.size());
}
#else
// zlib takes at most a uInt of bytes at a time.
uint32_t Crc32(uint32_t crc, std::span<const uint8_t> bytes) {
  uLong sum = crc;
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    sum = crc32(sum, bytes.data(), static_cast<uInt>(n));
    bytes = bytes.subspan(n);
  }
  return static_cast<uint32_t>(sum);
}
#endif

}  // namespace brimtock

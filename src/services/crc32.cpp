#include "services/crc32.h"

// The implementation is chosen here and nowhere else: ISA-L's reflected CRC-32 is zlib's
// (the same polynomial, register and conventions), several times faster where the
// processor multiplies without carries. A platform without ISA-L falls back to zlib's
// crc32 in this file alone.
#include <isa-l/crc.h>

namespace brimtock {

uint32_t Crc32(uint32_t crc, std::span<const uint8_t> bytes) {
  return crc32_gzip_refl(crc, bytes.data(), bytes.size());
}

}  // namespace brimtock

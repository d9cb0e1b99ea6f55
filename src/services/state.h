#pragma once
// Save states: everything a machine needs to go on bit for bit from a frame boundary,
// as the bytes of a versioned file (docs/state-format.md). The loader checks the whole
// file before it touches the machine: a state of another format, another board or other
// ROM images, and a damaged or cut-short file, are refused with the reason in words for
// a player, and the machine stays exactly as it was.
//
// A state is taken between frames (after RunFrame or FinishFrame): Machine::Screen is
// not part of it, and a load puts the last frame drawn on the screen whole.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine.h"

namespace brimtock {

inline constexpr uint16_t kStateFormat = 1;
inline constexpr std::array<uint8_t, 8> kStateMagic = {'B', 'R', 'I', 'M', 'S', 'T', 'A', 'T'};

// Byte offsets of the header's fields; every number is little-endian.
namespace state_file {
inline constexpr std::size_t kMagic = 0;           // 8 bytes, kStateMagic
inline constexpr std::size_t kVersion = 8;         // u16, kStateFormat
inline constexpr std::size_t kBoard = 10;          // u8, Board::Dravella or Board::Quenmoor
inline constexpr std::size_t kReserved = 11;       // u8, 0
inline constexpr std::size_t kRomDigests = 12;     // 6 x u32, Machine::RomCrc
inline constexpr std::size_t kPayloadLength = 36;  // u32
inline constexpr std::size_t kPayload = 40;        // the payload, then the u32 checksum
}  // namespace state_file

// The payload is the same length on both boards.
inline constexpr std::size_t kStatePayloadSize = 202300;
inline constexpr std::size_t kStateFileSize = state_file::kPayload + kStatePayloadSize + 4;

// The machine as a state file; empty when no game has been started.
std::vector<uint8_t> SaveState(const Machine& m);

// Why the file cannot be loaded into m, as the end of a sentence for a player ("it is cut
// short"); empty when it can.
std::string CheckState(const Machine& m, std::span<const uint8_t> file);

// Whether the file is a whole state whose only fault is its board: one of the other
// board, or of either while no game runs.
bool IsStateOfAnotherBoard(const Machine& m, std::span<const uint8_t> file);

// Puts the state into m when CheckState finds nothing against it: the machine as it was
// at the frame boundary where the state was taken, the characters decoded again from
// GfxRom and the last frame drawn on the screen whole (ShowLastFrame). Returns
// CheckState's reason, with m untouched, when it finds one.
std::string LoadState(Machine& m, std::span<const uint8_t> file);

// The payload alone, for keeping many states in memory (the rewind history). Write fills
// exactly kStatePayloadSize bytes; Apply takes a payload Write produced, unchecked, and
// sets what it holds, and nothing else: not the board, not RomCrc, not CharPixels, not
// the screen.
void WriteStatePayload(const Machine& m, std::span<uint8_t, kStatePayloadSize> out);
void ApplyStatePayload(Machine& m, std::span<const uint8_t, kStatePayloadSize> payload);

// The payload is its fields (the registers, counters, generator, latches and video bases),
// then Memory, GfxRom and the frame buffer's planes byte for byte, each where the offsets
// below say. WriteStateFields writes the fields alone, for a caller that reads the arrays
// where the machine holds them.
inline constexpr std::size_t kStateMemoryAt = kStatePayloadSize -
                                              std::tuple_size_v<decltype(Machine::Memory)> -
                                              std::tuple_size_v<decltype(Machine::GfxRom)> -
                                              std::tuple_size_v<decltype(FrameBufferPlanes::cells)>;
inline constexpr std::size_t kStateFieldsSize = kStateMemoryAt;
inline constexpr std::size_t kStateGfxRomAt =
    kStateMemoryAt + std::tuple_size_v<decltype(Machine::Memory)>;
inline constexpr std::size_t kStatePlanesAt =
    kStateGfxRomAt + std::tuple_size_v<decltype(Machine::GfxRom)>;
void WriteStateFields(const Machine& m, std::span<uint8_t, kStateFieldsSize> out);

}  // namespace brimtock

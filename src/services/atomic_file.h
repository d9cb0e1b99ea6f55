#pragma once
// Replacing a file so that whatever happens (a full disk, a failed write, a crash or a
// power cut half-way) the file holds either its old bytes or all of the new ones: the
// new bytes go to a file of a fresh name in the same folder, are flushed to the disk,
// and that file is renamed over the old one; then the folder itself is flushed, so the
// rename is on the disk too.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace brimtock {

// Writes path's new contents, creating the folders to it that are missing. Returns what
// went wrong, in words for a player ("could not save \"/home/p/a.state\": the disk is
// full"), or an empty text. On any failure the file of the fresh name is removed and
// the old file, if there was one, is as it was. (A failure to flush the folder comes
// after the rename: the new bytes are in place, but may not survive a power cut.)
std::string WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// How the bytes reach the file: as ::write, it writes some of size bytes to fd and
// returns how many, or -1 with errno set. Tests hand in one that fails part way.
using WriteSome = std::function<ssize_t(int fd, const uint8_t* data, std::size_t size)>;

std::string WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                const WriteSome& write);

// A file of a fresh name left by a save that never finished (the program was killed, the
// machine lost power) is removed when its folder is next written to: when the process
// named in it is gone, or when it is older than this.
inline constexpr std::chrono::hours kStaleTemporaryAge{24};
// Removes those files from folder; only names of the form this program writes, only
// regular files. What cannot be removed stays.
void RemoveStaleTemporaries(const std::filesystem::path& folder);

// A system error number in words for a player: "the disk is full", "permission denied".
std::string ErrorInWords(int error);

}  // namespace brimtock

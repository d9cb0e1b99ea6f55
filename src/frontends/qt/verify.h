#pragma once
// brimtock --verify [GAME]: each file of the set(s), where it was found, its size
// against the expected, its CRC-32 and SHA-1, and whether it is fit to play.

#include <cstdio>

#include "frontends/qt/options.h"

namespace brimtock {

// Prints the report to out; 0 when every file of the named set(s) is present at the
// right length, else 1. Needs no display.
int VerifyRoms(const Options& options, std::FILE* out);

}  // namespace brimtock

#pragma once
// The checks the fuzz targets make on a rendered frame. They compare whole rows: a
// check per pixel would cost more than the frame itself in the instrumented build.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_input.h"
#include "machine.h"

namespace brimtock::fuzzing {

// After a render: Screen holds exactly the frame just drawn, which both planes now hold,
// in palette indices; its change marks lie inside the picture, and every pixel outside
// a row's marks is what the frontend shows before copying them (`before`, the screen it
// last took, or black when the screen was erased), so a frontend that copies only the
// marked pixels shows the whole frame.
// Not instrumented for coverage: it is no part of what is fuzzed, and tracing the
// comparisons of its loops would cost more than the frame.
__attribute__((no_sanitize("coverage"))) inline void CheckFrameOnScreen(const Machine& m,
                                                                        const Picture& before) {
  constexpr int n = Picture::kSize;
  static constexpr uint8_t kBlack[n] = {};
  const Picture& screen = m.Screen;
  uint8_t values = 0;
  for (int y = 0; y < n; ++y) {
    const uint8_t* row = screen.Row(y);
    FUZZ_CHECK(std::memcmp(row, &m.FrameBuffer.cells[static_cast<std::size_t>(y) * n], n) == 0);
    FUZZ_CHECK(std::memcmp(row, &m.FrameBuffer.cells[static_cast<std::size_t>(n + y) * n], n) == 0);
    for (int x = 0; x < n; ++x) values |= row[x];

    const Picture::Span span = screen.changed[y];
    const uint8_t* shown = screen.erased ? kBlack : before.Row(y);
    if (span.Empty()) {
      FUZZ_CHECK(std::memcmp(row, shown, n) == 0);
      continue;
    }
    FUZZ_CHECK(span.left >= 0 && span.right < n);
    FUZZ_CHECK(std::memcmp(row, shown, span.left) == 0);
    FUZZ_CHECK(std::memcmp(row + span.right + 1, shown + span.right + 1, n - 1 - span.right) == 0);
  }
  FUZZ_CHECK(values < 4);  // palette indices 0..3
}

}  // namespace brimtock::fuzzing

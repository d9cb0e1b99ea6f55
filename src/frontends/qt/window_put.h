#pragma once
// A frame's changed parts put straight into its X window from the picture, over the
// toolkit's own connection. The toolkit's flush puts them into a pixmap of its own on the
// server, then copies them from there into the window through a clip; per part, that costs
// more than the rest of a paced frame in the window. The backing store is not written at all:
// ArcadeScreen has the toolkit repaint the picture before it shows its own copy again.

#include <xcb/xcb.h>

#include <QPoint>
#include <QRect>
#include <QRgb>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace brimtock {

// The part (in the enlarged picture's own pixels) of a picture of rows of `width` pixels,
// each of them a square of `scale` by `scale`, into `to`, each row `stride` pixels after the
// one before.
void EnlargeRows(const QRgb* picture, int width, int scale, const QRect& part, QRgb* to,
                 std::ptrdiff_t stride);

// Where a picture lies in a window: its first pixel's place, and each pixel a square of
// `scale` by `scale`.
struct Placement {
  QPoint origin;
  int scale = 1;
};

class WindowPut {
 public:
  // Null where the server does not hold the window's pixels as the picture does (32 bits,
  // red in bits 16 to 23, green in 8 to 15, blue in 0 to 7, lowest byte first).
  static std::unique_ptr<WindowPut> Open(xcb_connection_t* connection, xcb_window_t window);
  ~WindowPut();
  WindowPut(const WindowPut&) = delete;
  WindowPut& operator=(const WindowPut&) = delete;

  // The parts (window coordinates, within the placed picture) of the picture, rows of
  // `width` pixels, enlarged as placed; and the requests sent.
  void Send(const QRgb* picture, int width, Placement at, std::span<const QRect> parts);

 private:
  WindowPut(xcb_connection_t* connection, xcb_window_t window, uint8_t depth);

  // The part's rows, in as few requests as the server takes.
  void Put(const QRgb* picture, int width, Placement at, const QRect& part);

  xcb_connection_t* const connection_;
  const xcb_window_t window_;
  const xcb_gcontext_t gc_;
  const uint8_t depth_;
  const std::size_t requestBytes_;
  std::vector<QRgb> rows_;  // the pixels of a request, row after row
};

}  // namespace brimtock

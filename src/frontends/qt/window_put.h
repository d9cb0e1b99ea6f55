#pragma once
// A frame's changed parts put straight into its X window from the picture, over the
// toolkit's own connection. The toolkit's flush puts them into a pixmap of its own on the
// server, then copies them from there into the window through a clip; per part, that costs
// more than the rest of a paced frame in the window. The backing store is not written at all:
// ArcadeScreen has the toolkit repaint the picture before it shows its own copy again.
//
// Where the server runs on this machine, the enlarged picture lies in memory that the server
// reads as well (MIT-SHM), and a frame tells it only which parts to copy from there: writing
// the pixels themselves to the server's socket cost the kernel an allocation of their size
// for each frame.

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QSize>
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

// The enlarged picture in memory shared with the X server: a file of its own in memory,
// whose descriptor the server is given.
class SharedPixels {
 public:
  // Null where the server does not take it.
  static std::unique_ptr<SharedPixels> Attach(xcb_connection_t* connection, QSize size);
  ~SharedPixels();
  SharedPixels(const SharedPixels&) = delete;
  SharedPixels& operator=(const SharedPixels&) = delete;

  QSize Size() const { return size_; }
  QRgb* Pixels() const { return pixels_; }
  xcb_shm_seg_t Segment() const { return segment_; }

 private:
  SharedPixels(xcb_connection_t* connection, QSize size, QRgb* pixels, xcb_shm_seg_t segment);

  xcb_connection_t* const connection_;
  const QSize size_;
  QRgb* const pixels_;
  const xcb_shm_seg_t segment_;
};

class WindowPut {
 public:
  enum class Pixels {
    SharedWhereLocal,  // through shared memory where the server can take it, else as below
    InRequests,        // always written into the requests
  };

  // Null where the server does not hold the window's pixels as the picture does (32 bits,
  // red in bits 16 to 23, green in 8 to 15, blue in 0 to 7, lowest byte first).
  static std::unique_ptr<WindowPut> Open(xcb_connection_t* connection, xcb_window_t window,
                                         Pixels pixels = Pixels::SharedWhereLocal);
  ~WindowPut();
  WindowPut(const WindowPut&) = delete;
  WindowPut& operator=(const WindowPut&) = delete;

  // The parts (window coordinates, within the placed picture) of the picture, `size` pixels,
  // row after row, enlarged as placed; and the requests sent.
  void Send(const QRgb* picture, QSize size, Placement at, std::span<const QRect> parts);

  // Whether the last frame sent went through shared memory.
  bool Shared() const { return shared_ != nullptr; }

 private:
  WindowPut(xcb_connection_t* connection, xcb_window_t window, uint8_t depth, bool share);

  // The shared memory for an enlarged picture of `size`, null once the server has refused it.
  SharedPixels* SharedFor(QSize size);
  // The part enlarged into the shared memory, and the server asked to copy it from there.
  void PutShared(const QRgb* picture, int width, Placement at, const QRect& part);
  // The part's rows, in as few requests as the server takes.
  void Put(const QRgb* picture, int width, Placement at, const QRect& part);

  xcb_connection_t* const connection_;
  const xcb_window_t window_;
  const xcb_gcontext_t gc_;
  const uint8_t depth_;
  const std::size_t requestBytes_;
  std::vector<QRgb> rows_;  // the pixels of a request, row after row
  bool share_;
  std::unique_ptr<SharedPixels> shared_;
};

}  // namespace brimtock

#pragma once
// Parts of a window's backing store sent straight into its X window, over the toolkit's own
// connection. The toolkit's flush puts them into a pixmap of its own on the server, then
// copies them from there into the window through a clip; per part, that costs more than the
// rest of a paced frame in the window. The toolkit must still be told what was painted
// (QBackingStore::beginPaint), so that what it later sends from its pixmap (after an expose,
// say) it takes from the image first.

#include <xcb/xcb.h>

#include <QImage>
#include <QRect>
#include <QRegion>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace brimtock {

class WindowPut {
 public:
  // Null where the server does not hold the window's pixels as the image does (32 bits,
  // red in bits 16 to 23, green in 8 to 15, blue in 0 to 7, lowest byte first).
  static std::unique_ptr<WindowPut> Open(xcb_connection_t* connection, xcb_window_t window);
  ~WindowPut();
  WindowPut(const WindowPut&) = delete;
  WindowPut& operator=(const WindowPut&) = delete;

  // The region's pixels of the image (the window's backing store: window coordinates),
  // and the requests sent.
  void Send(const QImage& image, const QRegion& region);

 private:
  WindowPut(xcb_connection_t* connection, xcb_window_t window, uint8_t depth);

  // The part's rows, in as few requests as the server takes.
  void Put(const QImage& image, const QRect& part);

  xcb_connection_t* const connection_;
  const xcb_window_t window_;
  const xcb_gcontext_t gc_;
  const uint8_t depth_;
  const std::size_t requestBytes_;
  std::vector<QRgb> rows_;  // the pixels of a request, row after row
};

}  // namespace brimtock

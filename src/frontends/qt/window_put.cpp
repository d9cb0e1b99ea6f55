#include "frontends/qt/window_put.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace brimtock {

namespace {

// Whether the X server holds pixels of the window's visual and depth as the picture does:
// 32 bits each, red in bits 16 to 23, green in 8 to 15, blue in 0 to 7.
bool HoldsRgb32(const xcb_setup_t* setup, xcb_visualid_t visual, uint8_t depth) {
  bool packed = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth == depth) packed = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
  }
  if (!packed) return false;
  for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s)) {
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
      if (d.data->depth != depth) continue;
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
        if (v.data->visual_id != visual) continue;
        return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000u &&
               v.data->green_mask == 0xFF00u && v.data->blue_mask == 0xFFu;
      }
    }
  }
  return false;
}

template <class Reply>
using ReplyOf = std::unique_ptr<Reply, decltype(&std::free)>;

// Whether the server can read memory of this process: it is reached through a socket of this
// machine (file descriptors pass only through one) and has MIT-SHM 1.2, which takes them.
bool SharesMemory(xcb_connection_t* connection) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address),
                  &length) != 0 ||
      address.ss_family != AF_UNIX) {
    return false;
  }
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
  if (!extension || !extension->present) return false;
  const ReplyOf<xcb_shm_query_version_reply_t> version(
      xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr),
      &std::free);
  return version && (version->major_version > 1 ||
                     (version->major_version == 1 && version->minor_version >= 2));
}

std::size_t BytesOf(QSize pixels) {
  return sizeof(QRgb) * static_cast<std::size_t>(pixels.width()) *
         static_cast<std::size_t>(pixels.height());
}

// The n pixels of an enlarged row from its column `column` into `to`, from the row `from` of
// the picture, each of its pixels `scale` times.
void EnlargeRow(const QRgb* from, int column, int n, int scale, QRgb* to) {
  if (scale == 1) {
    std::copy(from + column, from + column + n, to);
    return;
  }
  // Each picture pixel scale times, counted along instead of divided for each one.
  int source = column / scale, within = column % scale;
  for (int x = 0; x < n; ++x) {
    to[x] = from[source];
    if (++within == scale) {
      within = 0;
      ++source;
    }
  }
}

}  // namespace

std::unique_ptr<SharedPixels> SharedPixels::Attach(xcb_connection_t* connection, QSize size) {
  const std::size_t bytes = BytesOf(size);
  if (bytes == 0) return nullptr;
  const int file = memfd_create("brimtock-picture", MFD_CLOEXEC);
  if (file < 0) return nullptr;
  void* pixels = MAP_FAILED;
  if (ftruncate(file, static_cast<off_t>(bytes)) == 0) {
    pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
  }
  if (pixels == MAP_FAILED) {
    close(file);
    return nullptr;
  }
  // The connection owns the descriptor once the request holds it, and closes it when sent.
  const xcb_shm_seg_t segment = xcb_generate_id(connection);
  const auto attached = xcb_shm_attach_fd_checked(connection, segment, file, 1);
  if (xcb_generic_error_t* error = xcb_request_check(connection, attached)) {
    std::free(error);
    munmap(pixels, bytes);
    return nullptr;
  }
  return std::unique_ptr<SharedPixels>(
      new SharedPixels(connection, size, static_cast<QRgb*>(pixels), segment));
}

SharedPixels::SharedPixels(xcb_connection_t* connection, QSize size, QRgb* pixels,
                           xcb_shm_seg_t segment)
    : connection_(connection), size_(size), pixels_(pixels), segment_(segment) {}

// The server detaches after the requests before it, which may still copy from it; its own
// mapping stays until then.
SharedPixels::~SharedPixels() {
  xcb_shm_detach(connection_, segment_);
  munmap(pixels_, BytesOf(size_));
}

std::unique_ptr<WindowPut> WindowPut::Open(xcb_connection_t* connection, xcb_window_t window,
                                           Pixels pixels) {
  if constexpr (std::endian::native != std::endian::little) return nullptr;
  const xcb_setup_t* setup = xcb_get_setup(connection);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return nullptr;
  const auto attributesAsked = xcb_get_window_attributes(connection, window);
  const auto geometryAsked = xcb_get_geometry(connection, window);
  const ReplyOf<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(connection, attributesAsked, nullptr), &std::free);
  const ReplyOf<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection, geometryAsked, nullptr), &std::free);
  if (!attributes || !geometry || !HoldsRgb32(setup, attributes->visual, geometry->depth))
    return nullptr;
  const bool share = pixels == Pixels::SharedWhereLocal && SharesMemory(connection);
  return std::unique_ptr<WindowPut>(new WindowPut(connection, window, geometry->depth, share));
}

WindowPut::WindowPut(xcb_connection_t* connection, xcb_window_t window, uint8_t depth, bool share)
    : connection_(connection),
      window_(window),
      gc_(xcb_generate_id(connection)),
      depth_(depth),
      requestBytes_(4 * std::size_t{xcb_get_maximum_request_length(connection)}),
      share_(share) {
  const uint32_t noExposures = 0;
  xcb_create_gc(connection_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
}

WindowPut::~WindowPut() { xcb_free_gc(connection_, gc_); }

void WindowPut::Send(const QRgb* picture, QSize size, Placement at, std::span<const QRect> parts) {
  const int width = size.width();
  if (SharedFor(QSize(size.width() * at.scale, size.height() * at.scale))) {
    for (const QRect& part : parts) PutShared(picture, width, at, part);
    xcb_flush(connection_);
    return;
  }
  // The largest part last: the connection writes out what it holds when a request does
  // not fit in with it, so the smaller ones go with the largest, in one write.
  const auto largest = std::max_element(parts.begin(), parts.end(), [](auto& a, auto& b) {
    return a.width() * a.height() < b.width() * b.height();
  });
  for (auto part = parts.begin(); part != parts.end(); ++part) {
    if (part != largest) Put(picture, width, at, *part);
  }
  if (largest != parts.end()) Put(picture, width, at, *largest);
  xcb_flush(connection_);
}

SharedPixels* WindowPut::SharedFor(QSize size) {
  if (shared_ && shared_->Size() == size) return shared_.get();
  shared_.reset();
  if (share_) shared_ = SharedPixels::Attach(connection_, size);
  share_ = shared_ != nullptr;
  return shared_.get();
}

// The server may copy a part after the next frame has written over the memory under it:
// that frame's parts hold every pixel that changed, so once it is copied too the window
// shows it exactly.
void WindowPut::PutShared(const QRgb* picture, int width, Placement at, const QRect& part) {
  const QRect from = part.translated(-at.origin);
  const int stride = shared_->Size().width();
  EnlargeRows(picture, width, at.scale, from, shared_->Pixels() + from.top() * stride + from.left(),
              stride);
  xcb_shm_put_image(connection_, window_, gc_, static_cast<uint16_t>(stride),
                    static_cast<uint16_t>(shared_->Size().height()),
                    static_cast<uint16_t>(from.left()), static_cast<uint16_t>(from.top()),
                    static_cast<uint16_t>(from.width()), static_cast<uint16_t>(from.height()),
                    static_cast<int16_t>(part.left()), static_cast<int16_t>(part.top()), depth_,
                    XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shared_->Segment(), 0);
}

void WindowPut::Put(const QRgb* picture, int width, Placement at, const QRect& part) {
  const std::size_t n = static_cast<std::size_t>(part.width());
  const int rowsPerRequest = static_cast<int>(
      std::max<std::size_t>(1, (requestBytes_ - sizeof(xcb_put_image_request_t)) / (4 * n)));
  for (int top = part.top(); top <= part.bottom(); top += rowsPerRequest) {
    const int rows = std::min(rowsPerRequest, part.bottom() + 1 - top);
    rows_.resize(n * static_cast<std::size_t>(rows));
    const QRect enlarged(part.left() - at.origin.x(), top - at.origin.y(), part.width(), rows);
    EnlargeRows(picture, width, at.scale, enlarged, rows_.data(), static_cast<std::ptrdiff_t>(n));
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
                  static_cast<uint16_t>(part.width()), static_cast<uint16_t>(rows),
                  static_cast<int16_t>(part.left()), static_cast<int16_t>(top), 0, depth_,
                  static_cast<uint32_t>(4 * rows_.size()),
                  reinterpret_cast<const uint8_t*>(rows_.data()));
  }
}

void EnlargeRows(const QRgb* picture, int width, int scale, const QRect& part, QRgb* to,
                 std::ptrdiff_t stride) {
  const QRgb* above = nullptr;  // the row before, where it shows the same picture row
  for (int line = part.top(); line <= part.bottom(); ++line, to += stride) {
    if (above != nullptr && line % scale != 0) {
      std::copy(above, above + part.width(), to);
    } else {
      EnlargeRow(picture + (line / scale) * width, part.left(), part.width(), scale, to);
    }
    above = to;
  }
}

}  // namespace brimtock

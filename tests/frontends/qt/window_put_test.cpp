// The puts into an X window alone, on a window and a connection of their own: through shared
// memory and in the requests, at each scale, the parts reach the window enlarged where they
// are placed, and nothing else does.

#include "frontends/qt/window_put.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace brimtock {
namespace {

constexpr QSize kPicture(12, 7);
constexpr int kSide = 100;  // of the window

template <class T>
using Freed = std::unique_ptr<T, decltype(&std::free)>;

// No pixel of the picture is black, and each differs from the others.
std::vector<QRgb> Picture() {
  std::vector<QRgb> p;
  for (int y = 0; y < kPicture.height(); ++y) {
    for (int x = 0; x < kPicture.width(); ++x) {
      p.push_back(qRgb(20 * x, 30 * y, 5 * (x + y + 1)));
    }
  }
  return p;
}

class WindowPutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(xcb_connection_has_error(connection_), 0) << "no X server";
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const uint32_t values[] = {screen->black_pixel, 1};  // black, and no window manager
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, kSide, kSide,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window_);
    Sync();
  }
  void TearDown() override { xcb_disconnect(connection_); }

  // Every request before has been handled; no error came back for any.
  void Sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      EXPECT_NE(event->response_type, 0)
          << "X error " << int(reinterpret_cast<xcb_generic_error_t*>(event)->error_code);
      std::free(event);
    }
  }

  // The window's pixels, row after row, red, green and blue alone.
  std::vector<QRgb> Shown() {
    const Freed<xcb_get_image_reply_t> image(
        xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, kSide, kSide, ~0u),
            nullptr),
        &std::free);
    EXPECT_TRUE(image);
    if (!image || xcb_get_image_data_length(image.get()) != 4 * kSide * kSide) return {};
    const auto* data = reinterpret_cast<const QRgb*>(xcb_get_image_data(image.get()));
    std::vector<QRgb> pixels(data, data + kSide * kSide);
    for (QRgb& p : pixels) p &= 0xFFFFFFu;
    return pixels;
  }

  xcb_connection_t* const connection_ = xcb_connect(nullptr, nullptr);
  const xcb_window_t window_ = xcb_generate_id(connection_);
};

TEST_F(WindowPutTest, PartsReachTheWindowEnlargedAtTheirPlaceWhicheverWayThePixelsGo) {
  struct Case {
    int scale;
    QPoint origin;             // of the picture in the window
    std::vector<QRect> parts;  // in the enlarged picture
  } cases[] = {
      // Parts that begin and end inside a picture pixel, and one at the far corner.
      {3, {5, 2}, {{4, 1, 10, 5}, {30, 15, 6, 6}, {0, 9, 2, 12}}},
      {1, {3, 4}, {{0, 0, 12, 7}}},  // smaller than the one before, the whole picture
      {2, {0, 0}, {{2, 2, 4, 4}, {10, 0, 14, 14}}},
  };
  const std::vector<QRgb> picture = Picture();
  for (const auto pixels : {WindowPut::Pixels::SharedWhereLocal, WindowPut::Pixels::InRequests}) {
    const bool shared = pixels == WindowPut::Pixels::SharedWhereLocal;
    SCOPED_TRACE(shared ? "shared" : "in requests");
    const std::unique_ptr<WindowPut> put = WindowPut::Open(connection_, window_, pixels);
    ASSERT_TRUE(put);  // the X server's own visual holds 32 bits of red, green and blue
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "scale " << c.scale);
      xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
      std::vector<QRect> parts;
      for (const QRect& part : c.parts) parts.push_back(part.translated(c.origin));
      put->Send(picture.data(), kPicture, {c.origin, c.scale}, parts);
      EXPECT_EQ(put->Shared(), shared);
      Sync();
      const std::vector<QRgb> shown = Shown();
      ASSERT_EQ(shown.size(), std::size_t{kSide * kSide});
      int wrong = 0;
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          QRgb expected = 0;
          for (const QRect& part : parts) {
            if (!part.contains(x, y)) continue;
            const int px = (x - c.origin.x()) / c.scale, py = (y - c.origin.y()) / c.scale;
            expected = picture[py * kPicture.width() + px] & 0xFFFFFFu;
          }
          if (shown[y * kSide + x] != expected && ++wrong <= 5) {
            ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << shown[y * kSide + x]
                          << " for " << expected;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

}  // namespace
}  // namespace brimtock

#include "shell/qt/arcade_screen.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cstddef>

namespace brimtock {

ArcadeScreen::ArcadeScreen(QColor background, QWidget* parent)
    : QWidget(parent),
      picture_(kWidth, kHeight, QImage::Format_RGB32),
      pixels_(reinterpret_cast<QRgb*>(picture_.bits())) {
  Q_ASSERT(picture_.bytesPerLine() == kWidth * static_cast<int>(sizeof(QRgb)));
  picture_.fill(background);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(kWidth, kHeight);
}

void ArcadeScreen::Show(const Picture& frame) {
  if (frame.erased) Clear();
  static constexpr auto kColours = [] {
    std::array<QRgb, 4> c{};
    for (std::size_t i = 0; i < c.size(); ++i) {
      const Rgb p = ScreenPalette[i];
      c[i] = 0xFF000000u | (QRgb{p.r} << 16) | (QRgb{p.g} << 8) | QRgb{p.b};
    }
    return c;
  }();
  const int rows = std::min(Picture::kSize, kHeight);
  for (int y = 0; y < rows; ++y) {
    const Picture::Span span = frame.changed[y];
    const int right = std::min<int>(span.right, kWidth - 1);
    if (span.left > right) continue;
    const uint8_t* from = frame.Row(y);
    QRgb* to = pixels_ + y * kWidth;
    for (int x = span.left; x <= right; ++x) to[x] = kColours[from[x] & 3];
    Bounds& band = changed_[y >> kBandShift];
    band.left = std::min<int>(band.left, span.left), band.right = std::max(band.right, right);
    band.top = std::min(band.top, y), band.bottom = std::max(band.bottom, y);
  }
  Refresh();
}

void ArcadeScreen::Clear() {
  picture_.fill(Qt::black);
  for (int band = 0; band < kBands; ++band) {
    const int top = band << kBandShift;
    changed_[band] = {0, top, kWidth - 1, std::min(top + (1 << kBandShift), kHeight) - 1};
  }
}

// Only the changed parts go to the window system: a frame usually moves a few
// objects, and sending the whole picture 60 times a second is most of the
// window's processor time.
void ArcadeScreen::Refresh() {
  const QRect picture = PictureRect();
  const int scale = picture.width() / kWidth;
  QRegion region;
  for (Bounds& band : changed_) {
    if (band.left > band.right) continue;
    region += QRect(picture.x() + band.left * scale, picture.y() + band.top * scale,
                    (band.right - band.left + 1) * scale, (band.bottom - band.top + 1) * scale);
    band = {};
  }
  if (!region.isEmpty()) update(region);
}

QRect ArcadeScreen::PictureRect() const {
  const int scale = std::max(1, std::min(width() / kWidth, height() / kHeight));
  const QSize size(kWidth * scale, kHeight * scale);
  return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void ArcadeScreen::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect target = PictureRect();
  const int scale = target.width() / kWidth;
  // Each changed part is copied on its own, so the pixels between them are not.
  for (const QRect& part : event->region()) {
    const QRect shown = part & target;
    if (shown != part) {
      for (const QRect& border : QRegion(part).subtracted(target)) {
        painter.fillRect(border, Qt::black);
      }
    }
    if (shown.isEmpty()) continue;
    // The picture's pixels under this part, whole ones even where the part cuts
    // through a scaled pixel.
    const QPoint from = shown.topLeft() - target.topLeft();
    const QPoint to = shown.bottomRight() - target.topLeft();
    const QRect source(QPoint(from.x() / scale, from.y() / scale),
                       QPoint(to.x() / scale, to.y() / scale));
    // No smoothing: each emulated pixel stays a sharp square at any scale.
    painter.drawImage(QRect(target.topLeft() + source.topLeft() * scale, source.size() * scale),
                      picture_, source);
  }
}

void ArcadeScreen::keyPressEvent(QKeyEvent* event) {
  if (forwardKey) forwardKey(event);
}

void ArcadeScreen::keyReleaseEvent(QKeyEvent* event) {
  if (forwardKey) forwardKey(event);
}

}  // namespace brimtock

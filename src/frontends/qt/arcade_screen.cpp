#include "frontends/qt/arcade_screen.h"

#include <QApplication>
#include <QBackingStore>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "frontends/qt/window_put.h"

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
  noticeTimer_.setSingleShot(true);
  connect(&noticeTimer_, &QTimer::timeout, this, [this] {
    update(NoticeRect());
    notice_.clear();
  });
}

ArcadeScreen::~ArcadeScreen() = default;

void ArcadeScreen::SetFit(Fit fit) {
  fit_ = fit;
  update();
}

void ArcadeScreen::SetSmooth(bool on) {
  smooth_ = on;
  update();
}

void ArcadeScreen::SetScanlines(bool on) {
  scanlines_ = on;
  update();
}

void ArcadeScreen::SetHint(const QString& hint) {
  hint_ = hint;
  update();
}

void ArcadeScreen::ShowNotice(const QString& text) {
  if (!notice_.isEmpty()) update(NoticeRect());
  notice_ = text;
  update(NoticeRect());
  noticeTimer_.start(kNoticeShownFor);
}

namespace {

constexpr int kNoticeMargin = 3;
constexpr int kNoticeFlags = Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWrapAnywhere;

}  // namespace

void ArcadeScreen::SetIndicator(const QString& text) {
  if (text == indicator_) return;
  update(IndicatorRect());
  indicator_ = text;
  update(IndicatorRect());
}

QRect ArcadeScreen::IndicatorRect() const {
  if (indicator_.isEmpty()) return {};
  const QRect picture = PictureRect();
  const QSize text = fontMetrics().size(Qt::TextSingleLine, indicator_);
  const QSize box = text + QSize(2 * kNoticeMargin, 2 * kNoticeMargin);
  return QRect(QPoint(picture.right() + 1 - box.width(), picture.top()), box) & picture;
}

QRect ArcadeScreen::NoticeRect() const {
  if (notice_.isEmpty()) return {};
  const QRect picture = PictureRect();
  const QRect room = picture.adjusted(kNoticeMargin, kNoticeMargin, -kNoticeMargin, -kNoticeMargin);
  const QRect text = fontMetrics().boundingRect(room, kNoticeFlags, notice_);
  return QRect(picture.left(), std::max(picture.top(), text.top() - kNoticeMargin), picture.width(),
               text.height() + 2 * kNoticeMargin) &
         picture;
}

void ArcadeScreen::Show(const Picture& frame) {
  if (!hint_.isEmpty()) {
    hint_.clear();
    update();
  }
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

WindowPut* ArcadeScreen::PutTo(QWidget& topLevel) {
  const WId id = topLevel.internalWinId();
  if (id == putTried_) return put_.get();
  putTried_ = id;
  put_.reset();
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (id != 0 && x11 && x11->connection())
    put_ = WindowPut::Open(x11->connection(), static_cast<xcb_window_t>(id));
  if (put_ && topLevel.windowHandle()) topLevel.windowHandle()->installEventFilter(this);
  return put_.get();
}

// Rectangles each below the one before are the region's own bands as they stand.
QRegion ArcadeScreen::RegionOf(std::span<const QRect> rects) {
  QRegion region;
  for (std::size_t i = 1; i < rects.size(); ++i) {
    if (rects[i].top() <= rects[i - 1].bottom()) {
      for (const QRect& r : rects) region += r;
      return region;
    }
  }
  region.setRects(rects.data(), static_cast<int>(rects.size()));
  return region;
}

// Only the changed parts go to the window system: a frame usually moves a few
// objects, and sending the whole picture 60 times a second is most of the
// window's processor time. A paced frame is painted and sent at once, rather than from
// a request posted to the event loop, which would wake it for nothing else; frames that
// come faster than a screen could show them (Full Speed) are gathered into one paint at
// the event loop's next pass.
void ArcadeScreen::Refresh() {
  const QRect picture = PictureRect();
  const double sx = static_cast<double>(picture.width()) / kWidth;
  const double sy = static_cast<double>(picture.height()) / kHeight;
  // A part for each band that changed, as it is shown.
  std::array<QRect, kBands> parts;
  int count = 0;
  for (Bounds& band : changed_) {
    if (band.left > band.right) continue;
    parts[count++] = QRectF(picture.x() + band.left * sx, picture.y() + band.top * sy,
                            (band.right - band.left + 1) * sx, (band.bottom - band.top + 1) * sy)
                         .toAlignedRect();
    band = {};
  }
  if (count == 0) return;
  const std::span<const QRect> changed(parts.data(), static_cast<std::size_t>(count));
  const Clock::time_point now = Clock::now();
  if (now - lastRepaint_ < kGatheredWithin) {
    update(RegionOf(changed));
  } else {
    if (!PutDirectly(changed, picture)) repaint(RegionOf(changed));
    lastRepaint_ = now;
  }
}

// The plain picture (sharp, at a whole multiple, with nothing over it, on a screen of one
// pixel per pixel, as the last paint found it: the toolkit paints the whole window again at
// any new ratio) needs no painter: its changed parts are enlarged as they are shown and
// sent, on X11 straight into the window (WindowPut), elsewhere through the backing store.
// Whatever repaints the widget later paints the same pixels.
bool ArcadeScreen::PutDirectly(std::span<const QRect> parts, const QRect& target) {
  if (smooth_ || scanlines_ || !hint_.isEmpty() || !notice_.isEmpty() || !indicator_.isEmpty() ||
      !isVisible() || !updatesEnabled() || !window()->testAttribute(Qt::WA_Mapped)) {
    return false;
  }
  const int scale = target.width() / kWidth;
  if (target.width() != kWidth * scale || target.height() != kHeight * scale) return false;
  if (paintedRatio_ != 1) return false;
  const QPoint offset = mapTo(window(), QPoint());
  if (WindowPut* put = PutTo(*window())) {
    std::array<QRect, kBands> inWindow;
    std::transform(parts.begin(), parts.end(), inWindow.begin(),
                   [&](const QRect& part) { return part.translated(offset); });
    put->Send(pixels_, QSize(kWidth, kHeight), {offset + target.topLeft(), scale},
              std::span(inWindow.data(), parts.size()));
    storeBehind_ = true;
    return true;
  }
  return PaintIntoStore(RegionOf(parts), target, scale, offset);
}

bool ArcadeScreen::PaintIntoStore(const QRegion& region, const QRect& target, int scale,
                                  const QPoint& offset) {
  QBackingStore* store = backingStore();
  if (!store || !window()->windowHandle()) return false;
  const QRegion inWindow = region.translated(offset);
  if (!QRect(QPoint(), store->size()).contains(inWindow.boundingRect())) return false;
  store->beginPaint(inWindow);
  auto* image = dynamic_cast<QImage*>(store->paintDevice());
  const bool fits = image && image->devicePixelRatio() == 1 &&
                    (image->format() == QImage::Format_RGB32 ||
                     image->format() == QImage::Format_ARGB32_Premultiplied) &&
                    QRect(QPoint(), image->size()).contains(inWindow.boundingRect());
  if (fits) {
    for (const QRect& part : region) CopyEnlarged(part & target, target, scale, *image, offset);
  }
  store->endPaint();
  if (!fits) return false;
  store->flush(inWindow);
  return true;
}

// The toolkit shows its own copy of the window again after an expose (another window
// moved away, say): where frames went straight into the window since the last expose, that
// copy may lack them, and the whole picture is painted into it first.
bool ArcadeScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && storeBehind_) {
    storeBehind_ = false;
    update();
  }
  return QWidget::eventFilter(watched, event);
}

// The picture's pixels under part (widget coordinates, within target) into image, at
// offset from the widget, each pixel a square of scale by scale.
void ArcadeScreen::CopyEnlarged(const QRect& part, const QRect& target, int scale, QImage& image,
                                const QPoint& offset) const {
  if (part.isEmpty()) return;
  const auto stride = static_cast<std::ptrdiff_t>(image.bytesPerLine() / sizeof(QRgb));
  QRgb* to = reinterpret_cast<QRgb*>(image.bits()) + (offset.y() + part.top()) * stride +
             offset.x() + part.left();
  EnlargeRows(pixels_, kWidth, scale, part.translated(-target.topLeft()), to, stride);
}

QRect ArcadeScreen::PictureRect() const {
  QSize size;
  if (fit_ == Fit::Aspect) {
    size = QSize(kWidth, kHeight)
               .scaled(std::max(width(), 1), std::max(height(), 1), Qt::KeepAspectRatio);
  } else {
    const int scale = std::max(1, std::min(width() / kWidth, height() / kHeight));
    size = QSize(kWidth * scale, kHeight * scale);
  }
  return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void ArcadeScreen::paintEvent(QPaintEvent* event) {
  paintedRatio_ = devicePixelRatio();
  QPainter painter(this);
  const QRect target = PictureRect();
  const bool whole = target.width() % kWidth == 0 && target.height() % kHeight == 0 &&
                     target.width() / kWidth == target.height() / kHeight;
  if (!whole || smooth_) {
    // Drawn whole (the painter keeps to the region); smoothed parts would differ at
    // their edges from their neighbours.
    for (const QRect& border : event->region().subtracted(target)) {
      painter.fillRect(border, Qt::black);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
    painter.drawImage(target, picture_);
  } else {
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
  if (scanlines_) PaintScanlines(painter, target);
  if (!hint_.isEmpty()) {
    painter.setPen(QApplication::palette("QMenu").color(QPalette::Window));
    painter.drawText(target, Qt::AlignCenter | Qt::TextWordWrap, hint_);
  }
  // Over the picture's last rows, on a dark band that keeps it readable on any picture.
  if (!notice_.isEmpty()) {
    const QRect band = NoticeRect();
    painter.fillRect(band, QColor(0, 0, 0, 200));
    painter.setPen(Qt::white);
    painter.drawText(band.adjusted(kNoticeMargin, kNoticeMargin, -kNoticeMargin, -kNoticeMargin),
                     kNoticeFlags, notice_);
  }
  if (!indicator_.isEmpty()) {
    const QRect box = IndicatorRect();
    painter.fillRect(box, QColor(0, 0, 0, 200));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, indicator_);
  }
}

void ArcadeScreen::PaintScanlines(QPainter& painter, const QRect& target) const {
  const double rowHeight = static_cast<double>(target.height()) / kHeight;
  if (rowHeight < 2) return;
  const QColor dark(0, 0, 0, 150);
  for (int y = 1; y <= kHeight; ++y) {
    const int below = target.y() + static_cast<int>(y * rowHeight);
    painter.fillRect(QRect(target.x(), below - 1, target.width(), 1), dark);
  }
}

void ArcadeScreen::keyPressEvent(QKeyEvent* event) {
  if (forwardKey) forwardKey(event);
}

void ArcadeScreen::keyReleaseEvent(QKeyEvent* event) {
  if (forwardKey) forwardKey(event);
}

}  // namespace brimtock

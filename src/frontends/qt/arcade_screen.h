#pragma once
// The picture surface of the window: a persistent image of the emulated screen.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <span>

#include "machine.h"
#include "video/video.h"

namespace brimtock {

class WindowPut;

class ArcadeScreen : public QWidget {
 public:
  // The size of the picture at 1:1; pixels the renderer sets beyond it are clipped.
  static constexpr int kWidth = kShownWidth;
  static constexpr int kHeight = kShownHeight;

  ArcadeScreen(QColor background, QWidget* parent);
  ~ArcadeScreen() override;

  // Takes what changed in the frame into the image (an erased picture blacks out the
  // whole image first; columns beyond it are clipped) and repaints that part.
  void Show(const Picture& frame);

  // How the picture fills the widget: the largest whole multiple that fits, or the
  // largest size with the picture's aspect.
  enum class Fit { WholeMultiples, Aspect };
  void SetFit(Fit fit);
  // The picture at 1:1, as drawn.
  const QImage& Image() const { return picture_; }
  Fit fit() const { return fit_; }
  // Smoothing blends neighbouring pixels where the picture is enlarged; scanlines darken
  // the last row of each enlarged picture row from 2x on. Neither touches Image().
  void SetSmooth(bool on);
  void SetScanlines(bool on);
  // A line of the window's own text over the picture until the first frame is shown.
  void SetHint(const QString& hint);
  const QString& Hint() const { return hint_; }
  // A notice over the foot of the picture for a few seconds, while the frames go on
  // under it; a new one takes the place of the last.
  void ShowNotice(const QString& text);
  // The notice shown now; empty when none is.
  const QString& Notice() const { return notice_; }
  static constexpr auto kNoticeShownFor = std::chrono::seconds(2);
  // A word over the top right corner of the picture for as long as it is set (what
  // the run is doing: a recording, a playback, a rewind); empty for none. Like the
  // notice it is drawn over the picture and never put into Image().
  void SetIndicator(const QString& text);
  const QString& Indicator() const { return indicator_; }

  // Where the picture lands in the widget, centred on black.
  QRect PictureRect() const;

  // The window's key handler; the screen hands it every key event it receives.
  std::function<void(QKeyEvent*)> forwardKey;

  QSize sizeHint() const override { return {kWidth, kHeight}; }
  QSize minimumSizeHint() const override { return {kWidth, kHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  // Bounds of the pixels set since the last refresh; empty while left > right.
  struct Bounds {
    int left = kWidth, top = kHeight, right = -1, bottom = -1;
  };
  // The changes are bounded per band of 16 rows: a score line at the top and
  // objects near the bottom repaint as a few small areas, not as one rectangle
  // that spans the screen between them.
  static constexpr int kBandShift = 4;
  static constexpr int kBands = (kHeight + (1 << kBandShift) - 1) >> kBandShift;

  void Clear();
  // Repaints the part of the picture that changed since the last refresh.
  void Refresh();
  // Sends the changed parts (widget coordinates, one a band, in rising rows) of the picture
  // shown at target without a paint; false, doing nothing, where it must be painted.
  bool PutDirectly(std::span<const QRect> parts, const QRect& target);
  // The region's parts copied into the backing store's image, at `offset` from the window,
  // and flushed from there; false where the image cannot take them.
  bool PaintIntoStore(const QRegion& region, const QRect& target, int scale, const QPoint& offset);
  // Where the window's own X connection takes the picture's parts; null where it cannot.
  WindowPut* PutTo(QWidget& topLevel);
  // The rectangles, in rising rows (overlapping where the picture is scaled by a fraction),
  // as one region.
  static QRegion RegionOf(std::span<const QRect> rects);
  void CopyEnlarged(const QRect& part, const QRect& target, int scale, QImage& image,
                    const QPoint& offset) const;

  // Where the notice lies in the widget, wrapped to the picture's width.
  QRect NoticeRect() const;
  QRect IndicatorRect() const;

  // The dark lines between the enlarged rows, over the part being painted.
  void PaintScanlines(QPainter& painter, const QRect& target) const;

  Fit fit_ = Fit::WholeMultiples;
  bool smooth_ = false;
  bool scanlines_ = false;
  QString hint_;
  QString notice_;
  QString indicator_;
  QTimer noticeTimer_;  // ends the notice
  QImage picture_;
  QRgb* pixels_;  // picture_'s rows, one after the other; it is never shared
  std::array<Bounds, kBands> changed_;
  std::unique_ptr<WindowPut> put_;
  WId putTried_ = 0;  // the window PutTo last looked at
  // Frames went straight into the window since an expose last had the picture painted
  // whole: the backing store's image may lack them.
  bool storeBehind_ = false;
  qreal paintedRatio_ = 0;  // the screen's device pixels per pixel at the last paint
  using Clock = std::chrono::steady_clock;
  // Changes within this long of the last immediate paint wait for the event loop.
  static constexpr auto kGatheredWithin = std::chrono::milliseconds(4);
  Clock::time_point lastRepaint_{};
};

}  // namespace brimtock

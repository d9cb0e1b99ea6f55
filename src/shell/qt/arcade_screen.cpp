#include "shell/qt/arcade_screen.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

namespace brimtock {

ArcadeScreen::ArcadeScreen(QColor background, QWidget* parent)
    : QWidget(parent), picture_(kWidth, kHeight, QImage::Format_RGB32) {
  picture_.fill(background);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(kWidth, kHeight);
}

void ArcadeScreen::Clear() {
  picture_.fill(Qt::black);
  changed_ = {0, 0, kWidth - 1, kHeight - 1};
}

// Only the changed part goes to the window system: a frame usually moves a few
// objects, and sending the whole picture 60 times a second is most of the
// window's processor time.
void ArcadeScreen::Refresh() {
  if (changed_.left > changed_.right) return;
  const QRect picture = PictureRect();
  const int scale = picture.width() / kWidth;
  update(picture.x() + changed_.left * scale, picture.y() + changed_.top * scale,
         (changed_.right - changed_.left + 1) * scale,
         (changed_.bottom - changed_.top + 1) * scale);
  changed_ = {};
}

QRect ArcadeScreen::PictureRect() const {
  const int scale = std::max(1, std::min(width() / kWidth, height() / kHeight));
  const QSize size(kWidth * scale, kHeight * scale);
  return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void ArcadeScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect target = PictureRect();
  if (target.size() != size()) {
    const QRegion border = QRegion(rect()).subtracted(target);
    for (const QRect& part : border) painter.fillRect(part, Qt::black);
  }
  // No smoothing: each emulated pixel stays a sharp square at any scale.
  painter.drawImage(target, picture_);
}

void ArcadeScreen::keyPressEvent(QKeyEvent* event) {
  if (forwardKey) forwardKey(event);
}

void ArcadeScreen::keyReleaseEvent(QKeyEvent* event) {
  if (forwardKey) forwardKey(event);
}

}  // namespace brimtock

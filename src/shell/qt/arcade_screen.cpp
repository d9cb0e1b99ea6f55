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

void ArcadeScreen::Clear() { picture_.fill(Qt::black); }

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

// The window under the player's settings (settings.h): what they say when the window
// opens, and the window's place and size when the program ends.

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include "frontends/qt/arcade.h"

namespace brimtock {

void Arcade::UseSettings(QSettings* file) {
  settings_ = Settings();  // nothing below is a change of the player's
  if (file) {
    const Settings read(file);
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
    // The place as saved; the size from the scale the player chose, when it still fits,
    // so that the menu bar's height is taken afresh.
    if (const auto saved = read.Geometry(areas)) {
      setGeometry(*saved);
      if (const auto scale = read.Scale(); scale && ScaleFits(*scale)) SetScale(*scale);
      savedGeometry_ = geometry();
    } else {
      OpenAtFirstScale();
      firstGeometry_ = geometry();
    }
    if (read.AspectFit()) findChild<QAction*>("mnuFitAspect")->trigger();
    if (read.StatusBar()) SetStatusBarShown(true);
    if (read.FullSpeed()) fullSpeed_->setChecked(true);
    if (read.Fullscreen()) SetFullscreen(true);
    rewind_->setChecked(read.Rewind());  // on unless the player turned it off
    if (read.ReloadOnChange()) reloadOnChange_->setChecked(true);
    if (read.PauseWhenInactive()) pauseWhenInactive_->setChecked(true);
    if (read.SmoothScaling()) smooth_->setChecked(true);
    if (read.Scanlines()) scanlines_->setChecked(true);
    if (const QString folder = read.RomFolder(); !folder.isEmpty()) {
      romFolder_ = QFile::encodeName(folder).toStdString();
      UpdateRomPaths();
    }
    // A folder that has gone leaves the dialogs where they open by default.
    if (const QString recordings = read.RecordingFolder(); !recordings.isEmpty())
      recordingFolder_ = recordings;
    if (const auto bindings = read.Bindings()) bindings_ = *bindings;
  } else {
    OpenAtFirstScale();
    firstGeometry_ = geometry();
  }
  settings_ = Settings(file);
}

void Arcade::RememberGeometry() {
  if (!settings_.Kept() || fullscreenOn_) return;
  if (geometry() == savedGeometry_ || (!savedGeometry_.isValid() && geometry() == firstGeometry_)) {
    return;
  }
  settings_.SetGeometry(geometry());
}

}  // namespace brimtock

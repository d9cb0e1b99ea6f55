// The settings the window remembers, in an INI file: what the player changes is
// written at once (the window's place and size when the program ends), a run that
// changes nothing writes nothing, and a value that cannot be used falls back to its
// default while the rest is kept.

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>

#include "frontends/qt/arcade.h"

namespace brimtock {

namespace {

constexpr const char* kGeometry = "window/geometry";  // x y width height of the client area
constexpr const char* kFullscreen = "window/fullscreen";
constexpr const char* kFit = "view/fit";  // "whole" or "aspect"
constexpr const char* kStatusBar = "view/statusBar";
constexpr const char* kFullSpeed = "emulation/fullSpeed";
constexpr const char* kBindings = "controls/keys";
constexpr const char* kRomFolder = "roms/folder";
constexpr const char* kRewind = "emulation/rewind";
constexpr const char* kRecordingFolder = "recordings/folder";

// "true" or "false" only.
std::optional<bool> ReadBool(const QSettings& s, const char* key) {
  if (!s.contains(key)) return std::nullopt;
  const QString text = s.value(key).toString().trimmed().toLower();
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

// A rectangle whose area lies at least partly on one of the screens, in reach of the
// mouse: the title bar's row and some of the width; and no larger than the area that
// screen leaves to windows, since a larger one could never be seen whole and costs its
// picture's memory in the program and again in the window system.
std::optional<QRect> ReadGeometry(const QSettings& s) {
  if (!s.contains(kGeometry)) return std::nullopt;
  const QStringList parts = s.value(kGeometry).toString().split(' ', Qt::SkipEmptyParts);
  if (parts.size() != 4) return std::nullopt;
  int v[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    v[i] = parts[i].toInt(&ok);
    if (!ok) return std::nullopt;
  }
  const QRect r(v[0], v[1], v[2], v[3]);
  if (r.width() < ArcadeScreen::kWidth || r.height() < ArcadeScreen::kHeight) return std::nullopt;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->availableGeometry();
    const QRect top(r.x(), r.y(), r.width(), 32);
    const QRect seen = top & area;
    const bool fits = r.width() <= area.width() && r.height() <= area.height();
    if (seen.width() >= 64 && seen.height() >= 16 && fits) return r;
  }
  return std::nullopt;
}

QString GeometryText(const QRect& r) {
  return QString("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

std::unique_ptr<QSettings> Arcade::OpenSettings(std::string& problem) {
  const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                       "/brimtock/brimtock.ini";
  // Only the file itself is read, not the system's fallbacks beside it; none is checked
  // by the toolkit before it reads them.
  const QFileInfo file(path);
  if (file.exists() && !file.isFile()) {
    problem = "the settings file \"" + path.toStdString() +
              "\" is not a regular file; it is ignored, and no setting is kept";
    return nullptr;
  }
  problem.clear();
  return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

void Arcade::UseSettings(QSettings* settings) {
  settings_ = nullptr;  // nothing below is a change of the player's
  if (settings) {
    if (const auto geometry = ReadGeometry(*settings)) {
      setGeometry(*geometry);
      savedGeometry_ = *geometry;
    }
    if (settings->value(kFit).toString() == "aspect") {
      findChild<QAction*>("mnuFitAspect")->trigger();
    }
    if (ReadBool(*settings, kStatusBar).value_or(false)) SetStatusBarShown(true);
    if (ReadBool(*settings, kFullSpeed).value_or(false)) fullSpeed_->setChecked(true);
    if (ReadBool(*settings, kFullscreen).value_or(false)) SetFullscreen(true);
    if (ReadBool(*settings, kRewind).value_or(false)) rewind_->setChecked(true);
    const QString folder = settings->value(kRomFolder).toString();
    if (!folder.isEmpty()) {
      romFolder_ = QFile::encodeName(folder).toStdString();
      UpdateRomPaths();
    }
    // A folder that has gone leaves the dialogs where they open by default.
    const QString recordings = settings->value(kRecordingFolder).toString();
    if (!recordings.isEmpty() && QFileInfo(recordings).isDir()) recordingFolder_ = recordings;
    if (settings->contains(kBindings))
      bindings_ = KeyBindings::FromText(settings->value(kBindings).toString());
  }
  settings_ = settings;
}

void Arcade::Remember(const char* key, const QVariant& value) {
  if (!settings_) return;
  settings_->setValue(key, value);
  settings_->sync();
}

void Arcade::RememberView() {
  Remember(kFit, screen_->fit() == ArcadeScreen::Fit::Aspect ? "aspect" : "whole");
}

void Arcade::RememberStatusBar(bool on) { Remember(kStatusBar, on ? "true" : "false"); }
void Arcade::RememberFullSpeed(bool on) { Remember(kFullSpeed, on ? "true" : "false"); }
void Arcade::RememberFullscreen(bool on) { Remember(kFullscreen, on ? "true" : "false"); }

void Arcade::RememberRomFolder() {
  Remember(kRomFolder, QString::fromStdString(romFolder_.string()));
}

void Arcade::RememberRecordingFolder() { Remember(kRecordingFolder, recordingFolder_); }

void Arcade::RememberRewind(bool on) { Remember(kRewind, on ? "true" : "false"); }

void Arcade::RememberBindings() { Remember(kBindings, bindings_.ToText()); }

// At the end: the window's place and size, when the player moved or resized it.
void Arcade::RememberGeometry() {
  if (!settings_ || fullscreenOn_) return;
  if (geometry() == savedGeometry_ || (!savedGeometry_.isValid() && geometry() == firstGeometry_)) {
    return;
  }
  Remember(kGeometry, GeometryText(geometry()));
}

}  // namespace brimtock

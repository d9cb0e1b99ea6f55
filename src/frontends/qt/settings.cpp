/*
 * Keeps the window's state and the player's choices in an INI file in the user's configuration
 * folder. Getters read the stored text afresh on each call, and setters go through Write, which
 * saves at once. Without a file, getters answer a default or nothing and setters do nothing, so
 * the program can run on when Open refuses the path.
 */
#include "frontends/qt/settings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include "video/video.h"

namespace brimtock {

namespace {

// These names are what the saved file holds: after a rename, the value under the old name is no
// longer found and the default returns.
constexpr const char* kGeometry = "window/geometry";  // x y width height of the client area
constexpr const char* kFullscreen = "window/fullscreen";
constexpr const char* kFit = "view/fit";  // "whole" or "aspect"
constexpr const char* kStatusBar = "view/statusBar";
constexpr const char* kFullSpeed = "emulation/fullSpeed";
constexpr const char* kBindings = "controls/keys";
constexpr const char* kRomFolder = "roms/folder";
constexpr const char* kRewind = "emulation/rewind";
constexpr const char* kReloadOnChange = "emulation/reloadOnChange";
constexpr const char* kPauseWhenInactive = "emulation/pauseWhenInactive";
constexpr const char* kSmoothScaling = "view/smoothScaling";
constexpr const char* kScanlines = "view/scanlines";
constexpr const char* kScale = "view/scale";  // 1 to 4
constexpr const char* kRecordingFolder = "recordings/folder";

const char* BoolText(bool on) { return on ? "true" : "false"; }

}  // namespace

std::unique_ptr<QSettings> Settings::Open(std::string& problem) {
  const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                       "/brimtock/brimtock.ini";
  // Only the file itself is read, not the system's fallbacks beside it; none is checked
  // by the toolkit before it reads them.
  const QFileInfo file(path);
  // A missing file is no problem; QSettings makes it on the first write. A folder or a named pipe
  // is refused, as opening a pipe could wait for a writer without end. The null result is not
  // fatal: main prints the problem and goes on.
  if (file.exists() && !file.isFile()) {
    problem = "the settings file \"" + path.toStdString() +
              "\" is not a regular file; it is ignored, and no setting is kept";
    return nullptr;
  }
  problem.clear();
  return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

// Tells true, false and no usable answer apart, so each getter can supply its own default. Case
// and outer spaces do not matter; 1 or yes count as no answer.
std::optional<bool> Settings::Bool(const char* key) const {
  if (!file_ || !file_->contains(key)) return std::nullopt;
  const QString text = file_->value(key).toString().trimmed().toLower();
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

// The title bar's row and some of the width must be in reach of the mouse; a window
// larger than the area could never be seen whole and costs its picture's memory in the
// program and again in the window system.
std::optional<QRect> Settings::Geometry(const QList<QRect>& screenAreas) const {
  if (!file_ || !file_->contains(kGeometry)) return std::nullopt;
  const QStringList parts = file_->value(kGeometry).toString().split(' ', Qt::SkipEmptyParts);
  if (parts.size() != 4) return std::nullopt;
  int v[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    v[i] = parts[i].toInt(&ok);
    if (!ok) return std::nullopt;
  }
  const QRect r(v[0], v[1], v[2], v[3]);
  if (r.width() < kShownWidth || r.height() < kShownHeight) return std::nullopt;
  for (const QRect& area : screenAreas) {
    // On an area 1920 wide from 0, a window 640 wide at x 1900 shows 20 columns and is refused; at
    // x 1800 it shows 120, which is enough. At the top, y -16 leaves just the 16 rows needed. One
    // area must pass all the tests, so parts seen on two screens are not added up.
    const QRect top(r.x(), r.y(), r.width(), 32);
    const QRect seen = top & area;
    const bool fits = r.width() <= area.width() && r.height() <= area.height();
    if (seen.width() >= 64 && seen.height() >= 16 && fits) return r;
  }
  return std::nullopt;
}

bool Settings::AspectFit() const { return file_ && file_->value(kFit).toString() == "aspect"; }
bool Settings::StatusBar() const { return Bool(kStatusBar).value_or(false); }
bool Settings::FullSpeed() const { return Bool(kFullSpeed).value_or(false); }
bool Settings::Fullscreen() const { return Bool(kFullscreen).value_or(false); }
// The only one of these switches that is on by default.
bool Settings::Rewind() const { return Bool(kRewind).value_or(true); }
bool Settings::ReloadOnChange() const { return Bool(kReloadOnChange).value_or(false); }
bool Settings::PauseWhenInactive() const { return Bool(kPauseWhenInactive).value_or(false); }
bool Settings::SmoothScaling() const { return Bool(kSmoothScaling).value_or(false); }
bool Settings::Scanlines() const { return Bool(kScanlines).value_or(false); }

std::optional<int> Settings::Scale() const {
  if (!file_ || !file_->contains(kScale)) return std::nullopt;
  bool ok = false;
  const int scale = file_->value(kScale).toString().trimmed().toInt(&ok);
  // A number out of range is dropped, not clamped: 5 gives nothing, not 4.
  if (!ok || scale < 1 || scale > 4) return std::nullopt;
  return scale;
}

QString Settings::RomFolder() const {
  return file_ ? file_->value(kRomFolder).toString() : QString();
}

QString Settings::RecordingFolder() const {
  if (!file_) return {};
  const QString folder = file_->value(kRecordingFolder).toString();
  // A folder that has gone is answered as none, but its name stays in the file and counts again
  // once the folder is back.
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

std::optional<KeyBindings> Settings::Bindings() const {
  if (!file_ || !file_->contains(kBindings)) return std::nullopt;
  return KeyBindings::FromText(file_->value(kBindings).toString());
}

void Settings::Write(const char* key, const QVariant& value) {
  if (!file_) return;
  file_->setValue(key, value);
  // Written out at once, so that a later crash does not lose the change; each setter call
  // therefore costs an access to the file.
  file_->sync();
}

void Settings::SetGeometry(const QRect& r) {
  // The order is the one Geometry takes apart, with single spaces between the four numbers.
  Write(kGeometry, QString("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
}
void Settings::SetAspectFit(bool aspect) { Write(kFit, aspect ? "aspect" : "whole"); }
void Settings::SetStatusBar(bool on) { Write(kStatusBar, BoolText(on)); }
void Settings::SetFullSpeed(bool on) { Write(kFullSpeed, BoolText(on)); }
void Settings::SetFullscreen(bool on) { Write(kFullscreen, BoolText(on)); }
void Settings::SetRewind(bool on) { Write(kRewind, BoolText(on)); }
void Settings::SetReloadOnChange(bool on) { Write(kReloadOnChange, BoolText(on)); }
void Settings::SetPauseWhenInactive(bool on) { Write(kPauseWhenInactive, BoolText(on)); }
void Settings::SetSmoothScaling(bool on) { Write(kSmoothScaling, BoolText(on)); }
void Settings::SetScanlines(bool on) { Write(kScanlines, BoolText(on)); }
// Takes any number; Scale ignores one outside 1 to 4 when it reads it back.
void Settings::SetScale(int scale) { Write(kScale, QString::number(scale)); }
void Settings::SetRomFolder(const QString& folder) { Write(kRomFolder, folder); }
void Settings::SetRecordingFolder(const QString& folder) { Write(kRecordingFolder, folder); }
void Settings::SetBindings(const KeyBindings& bindings) { Write(kBindings, bindings.ToText()); }

}  // namespace brimtock

#include "frontends/qt/rom_file_watch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace brimtock {

RomFileWatch::RomFileWatch(std::function<void()> changed) : changed_(std::move(changed)) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleTime);
  connect(&settle_, &QTimer::timeout, this, [this] { Settled(); });
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { settle_.start(); });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
          [this](const QString& folder) { FolderChanged(folder); });
}

void RomFileWatch::Watch(const std::vector<std::filesystem::path>& files) {
  settle_.stop();
  files_.clear();
  for (const std::filesystem::path& file : files) {
    files_ << QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(file.string())));
  }
  Arm();
}

void RomFileWatch::Arm() {
  if (const QStringList watched = watcher_.files() + watcher_.directories(); !watched.isEmpty())
    watcher_.removePaths(watched);
  QStringList present, folders;
  for (const QString& file : files_) {
    const QFileInfo info(file);
    if (info.exists()) present << file;
    if (!folders.contains(info.path())) folders << info.path();
  }
  if (!present.isEmpty()) watcher_.addPaths(present);
  if (!folders.isEmpty()) watcher_.addPaths(folders);
}

// Something in a folder of the set changed: that matters only when a file of the set
// has come back (or was written there anew) since the last look.
void RomFileWatch::FolderChanged(const QString& folder) {
  const QStringList watched = watcher_.files();
  for (const QString& file : files_) {
    const QFileInfo info(file);
    if (info.path() == folder && !watched.contains(file) && info.exists()) {
      settle_.start();
      return;
    }
  }
}

// A file still missing is being written or was taken away: the set is not whole, and
// its return is awaited.
void RomFileWatch::Settled() {
  Arm();
  for (const QString& file : files_) {
    if (!QFileInfo::exists(file)) return;
  }
  changed_();
}

}  // namespace brimtock

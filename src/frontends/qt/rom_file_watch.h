#pragma once
// The files of the running ROM set, watched on disk: a moment after any of them has
// been written, replaced or put back after it was gone, `changed` is called, once for
// however many writes a save or a build took. An archive is watched as one file.

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

namespace brimtock {

class RomFileWatch : public QObject {
 public:
  // How long the files must stay as they are before `changed` is called.
  static constexpr std::chrono::milliseconds kSettleTime{300};

  explicit RomFileWatch(std::function<void()> changed);

  // These files from now on, in place of any before; none ends the watching.
  void Watch(const std::vector<std::filesystem::path>& files);
  // `changed` again after the settle time, when it could not act now.
  void Postpone() { settle_.start(); }

 private:
  // Watches each file that is there now afresh, and the folders that hold them: an
  // editor that saves by replacing a file leaves the old watch on a file that has gone.
  void Arm();
  void FolderChanged(const QString& folder);
  void Settled();

  std::function<void()> changed_;
  QStringList files_;
  QFileSystemWatcher watcher_;
  QTimer settle_;
};

}  // namespace brimtock

/*
 * Turns the window's key table into menu shortcuts, matching actions to table rows by object name.
 */
#include "frontends/qt/window_keys.h"

#include <QAction>
#include <QWidget>

namespace brimtock {

QList<QKeySequence> ShortcutsOf(std::string_view item) {
  QList<QKeySequence> shortcuts;
  for (const WindowKey& w : kWindowKeys) {
    if (w.item != item || w.held) continue;
    for (const QKeyCombination& key : w.keys) {
      if (key.key() != Qt::Key_unknown) shortcuts << QKeySequence(key);
    }
  }
  return shortcuts;
}

void ApplyWindowKeys(QWidget& window) {
  for (QAction* action : window.findChildren<QAction*>()) {
    const QByteArray name = action->objectName().toUtf8();
    const QList<QKeySequence> shortcuts =
        ShortcutsOf(std::string_view(name.constData(), name.size()));
    // An action with no row, or only a held key, keeps its present shortcuts; setting an empty
    // list would clear them.
    if (!shortcuts.isEmpty()) action->setShortcuts(shortcuts);
  }
}

}  // namespace brimtock

/*
 * Keeps a navigation callback as a named child object of a host widget and lets any widget reach
 * the nearest one up its parent chain. A child with that name that is not a NavigationHandler is
 * skipped by the dynamic_cast.
 */
#include "shared/widgets/navigation.h"

#include <QObject>

namespace vellumar {

namespace {

class NavigationHandler : public QObject {
 public:
  NavigationHandler(QWidget* host, std::function<void(const QString&)> go) : QObject(host), go_(std::move(go)) {
    setObjectName(QStringLiteral("navigationHandler"));
  }
  void go(const QString& path) const { go_(path); }

 private:
  std::function<void(const QString&)> go_;
};

}  // namespace

void setNavigationHandler(QWidget* host, std::function<void(const QString& path)> go) {
  // Deletes earlier direct children bearing the name, so the host keeps only the new handler.
  for (QObject* old : host->findChildren<QObject*>(QStringLiteral("navigationHandler"), Qt::FindDirectChildrenOnly))
    delete old;
  new NavigationHandler(host, std::move(go));
}

bool navigateTo(QWidget* from, const QString& path) {
  // Starts at `from` itself and stops at the first handler found.
  for (QWidget* w = from; w; w = w->parentWidget()) {
    for (QObject* child : w->children()) {
      if (child->objectName() != QStringLiteral("navigationHandler")) continue;
      if (auto* handler = dynamic_cast<NavigationHandler*>(child)) {
        handler->go(path);
        return true;
      }
    }
  }
  return false;
}

}  // namespace vellumar

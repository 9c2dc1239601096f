// The "/settings" route while the full settings page is not in the program: a page with one
// "数据" tab that offers the bill import. A full settings page registers "/settings" itself and
// replaces this one whichever registers first.
#include <QTabWidget>

#include "app/router.h"
#include "features/import/ui/import_dialog.h"
#include "shared/widgets/page_frame.h"

namespace vellumar {
namespace {

QWidget* makeInterimSettingsPage(AppState& state) {
  auto* tabs = new QTabWidget;
  tabs->setDocumentMode(true);
  tabs->addTab(createImportActionTab(state, tabs), QStringLiteral("数据"));
  return new PageFrame(QStringLiteral("设置"), {}, nullptr, tabs);
}

const bool kRegistered = hasRegisteredPage(QStringLiteral("/settings")) ||
                         registerPage(QStringLiteral("/settings"), makeInterimSettingsPage);

}  // namespace
}  // namespace vellumar

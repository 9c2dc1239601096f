#pragma once
// The one explicit list of the window's pages and of the settings page's tabs. A new page or tab
// is one line here (and its feature in src/app/CMakeLists.txt's list of features).
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "features/ai_advisor/ui/advisor_page.h"
#include "features/settings/ui/settings_page.h"

namespace vellumar {

class AppState;

struct PageEntry {
  QString path;  // one of the destinations of router.h
  std::function<QWidget*(AppState&)> make;
};
using PageList = std::vector<PageEntry>;

// The pages that exist; a destination without an entry shows PlaceholderPage.
const PageList& windowPages();
// The settings page's tabs in their order.
std::vector<SettingsTab> settingsTabs();
// The advisor page's five tabs in their order (snapshot, archive, action list, profile, models).
std::vector<AdvisorTab> advisorTabs();

// The page of the path from the list, or PlaceholderPage with the label.
QWidget* pageFor(const PageList& pages, const QString& path, const QString& label, AppState& state);
bool hasPage(const PageList& pages, const QString& path);

}  // namespace vellumar

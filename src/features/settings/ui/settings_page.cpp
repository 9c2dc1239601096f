#include "features/settings/ui/settings_page.h"

#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>

#include "shared/widgets/page_frame.h"
#include "shared/widgets/tab_content.h"

namespace vellumar {

namespace {

// A tab that cannot be built shows its error in its place; the other tabs still work.
QWidget* buildTab(const SettingsTab& tab, AppState& state) {
  try {
    return tab.make(state);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumar: settings tab %s failed: %s\n", qPrintable(tab.label), e.what());
    auto* error = new QLabel(QStringLiteral("出错了：") + QString::fromUtf8(e.what()));
    error->setAlignment(Qt::AlignCenter);
    return error;
  }
}

}  // namespace

SettingsPage::SettingsPage(AppState& state, const std::vector<SettingsTab>& tabs, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("settingsPage"));
  bar_ = new QTabBar;
  bar_->setObjectName(QStringLiteral("settingsTabBar"));
  bar_->setDocumentMode(true);
  bar_->setExpanding(false);          // tabs at the start of the line, not spread over the width
  bar_->setUsesScrollButtons(true);   // a narrow window scrolls the labels sideways
  bar_->setElideMode(Qt::ElideNone);
  bar_->setDrawBase(false);
  QList<QWidget*> pages;
  for (const SettingsTab& tab : tabs) {
    bar_->addTab(tab.label);
    QWidget* page = buildTab(tab, state);
    page->setProperty("settingsTabLabel", tab.label);
    pages << page;
  }
  bar_->setCurrentIndex(0);
  content_ = new TabContent(pages, bar_);
  auto* frame = new PageFrame(QStringLiteral("设置"), {}, bar_, content_, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame);
}

QWidget* SettingsPage::tab(const QString& label) const {
  for (int i = 0; i < content_->count(); ++i)
    if (content_->widget(i)->property("settingsTabLabel").toString() == label) return content_->widget(i);
  return nullptr;
}

}  // namespace vellumar

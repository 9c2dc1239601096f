// The window as a screen reader walks it: every page (each of its tabs too) and every dialog the
// screenshot tool opens, through QAccessible. Every control a person can act on is named by what it
// does (not by nothing, its example text or the value it holds), has a role, and is reached by Tab
// from where the focus stands; only the entry that holds the focus says it has it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <sstream>
#include <string>

#include "support/accessible_walk.h"
#include "support/process.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

// The walk itself finds each thing a screen reader's user would miss, and nothing else: a window
// of one control of each kind, first as Qt makes it unnamed, then named and reachable.
TEST(AccessibleWalkTest, FindsEachControlAScreenReaderCannotSayOrReach) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* icon = new QToolButton;  // an icon and nothing to say
  auto* amount = new QLineEdit;
  amount->setPlaceholderText(QStringLiteral("0.00"));
  auto* account = new QComboBox;
  account->addItems({QStringLiteral("微信零钱"), QStringLiteral("招行卡")});
  auto* unreachable = new QPushButton(QStringLiteral("保存"));
  unreachable->setFocusPolicy(Qt::NoFocus);
  auto* pane = new QWidget;  // a click opens something, and it says nothing of it
  pane->setCursor(Qt::PointingHandCursor);
  pane->setFixedSize(40, 20);
  auto* list = new QListWidget;
  list->addItems({QStringLiteral("流动资金"), QStringLiteral("招行卡")});
  auto* other = new QLineEdit;
  other->setAccessibleName(QStringLiteral("备注"));
  auto* area = new QScrollArea;  // a stop of Tab of its own, saying nothing and showing no mark
  area->setWidget(new QLabel(QStringLiteral("说明")));
  for (QWidget* w : std::initializer_list<QWidget*>{icon, amount, account, unreachable, pane, list, other, area})
    column->addWidget(w);
  window.show();
  QApplication::setActiveWindow(&window);
  list->setCurrentRow(0);
  other->setFocus();
  QApplication::processEvents();

  const QStringList faults = testing::accessibleFaults(&window);
  auto found = [&](const QString& what, const QString& where) {
    for (const QString& f : faults)
      if (f.startsWith(what) && f.contains(where)) return true;
    return false;
  };
  EXPECT_TRUE(found(QStringLiteral("no name"), QStringLiteral("QToolButton"))) << faults.join('\n').toStdString();
  EXPECT_TRUE(found(QStringLiteral("no name"), QStringLiteral("QLineEdit"))) << faults.join('\n').toStdString();
  EXPECT_TRUE(found(QStringLiteral("named by its value"), QStringLiteral("QComboBox")) ||
              found(QStringLiteral("no name"), QStringLiteral("QComboBox")))
      << faults.join('\n').toStdString();
  EXPECT_TRUE(found(QStringLiteral("no Tab stop"), QStringLiteral("保存"))) << faults.join('\n').toStdString();
  EXPECT_TRUE(found(QStringLiteral("acts but has no role"), QStringLiteral("QWidget"))) << faults.join('\n').toStdString();
  // Qt's list marks its current entry focused while the focus is in the note.
  EXPECT_TRUE(found(QStringLiteral("says it has the focus"), QStringLiteral("流动资金"))) << faults.join('\n').toStdString();
  EXPECT_TRUE(found(QStringLiteral("a Tab stop that says nothing"), QStringLiteral("QScrollArea")))
      << faults.join('\n').toStdString();
  EXPECT_EQ(faults.size(), 7) << faults.join('\n').toStdString();

  icon->setAccessibleName(QStringLiteral("删除"));
  amount->setAccessibleName(QStringLiteral("金额"));
  unreachable->setFocusPolicy(Qt::StrongFocus);
  delete pane;
  delete list;
  delete area;
  column->removeWidget(account);
  delete account;
  QApplication::processEvents();
  EXPECT_EQ(testing::accessibleFaults(&window), QStringList());
}

// What the screenshot tool says for one half of its windows: the FAULT lines, the number walked.
struct Walked {
  std::string faults;
  int windows = 0;
  int exitCode = -1;
};

Walked walk(const char* part) {
  testing::TempDir dir;
  testing::ProcessOptions options;
  options.env = {{"VELLUMAR_DATA_DIR", dir.str()}, {"QT_QPA_PLATFORM", std::string("offscreen")}};
  const auto result = testing::runProcess(std::string(VELLUMAR_BUILD_DIR) + "/tools/screenshots/vellumar_screenshots",
                                          {std::string("--walk=") + part, (dir / "out").string()}, options);
  Walked out;
  out.exitCode = result.exitCode;
  std::istringstream lines(result.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("FAULT ", 0) == 0 || line.rfind("FAILED ", 0) == 0) out.faults += line + "\n";
    if (line.rfind("walked ", 0) == 0) ++out.windows;
  }
  return out;
}

// The eight pages with each of their tabs, their states worth a picture of their own, the widgets
// the tool shows alone.
TEST(AccessibleWalkTest, EveryPageAndTabNamesItsControlsAndReachesThemByTab) {
  const Walked w = walk("pages");
  EXPECT_EQ(w.faults, "");
  EXPECT_GE(w.windows, 60);
  EXPECT_EQ(w.exitCode, 0);
}

// Every dialog, open menu and picker the tool opens.
TEST(AccessibleWalkTest, EveryDialogNamesItsControlsAndReachesThemByTab) {
  const Walked w = walk("dialogs");
  EXPECT_EQ(w.faults, "");
  EXPECT_GE(w.windows, 80);
  EXPECT_EQ(w.exitCode, 0);
}

}  // namespace
}  // namespace vellumar

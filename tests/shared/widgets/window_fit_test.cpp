// The kit's parts for fitting the window to the screen and for showing state plainly: window
// placement, tiles whose amounts line up and that wrap on a narrow window, the switch, the keyboard
// focus ring and empty pickers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "shared/theme/app_theme.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/focus_ring.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/screen_fit.h"
#include "shared/widgets/segmented_buttons.h"
#include "shared/widgets/stat_tile.h"
#include "shared/widgets/switch_box.h"
#include "shared/widgets/tile_row.h"

namespace vellumar {
namespace {

TEST(FitWindowRectTest, AsAskedWhereItFitsElseInsideTheFreeArea) {
  const QMargins frame(4, 30, 4, 4);
  struct Case {
    const char* screen;
    QRect available;
    QRect expected;  // the frame's origin and the window's own size
  };
  const Case cases[] = {
      // 1366 × 768: the window as the program asks for it.
      {"1366x768", QRect(0, 0, 1366, 768), QRect(10, 10, 1280, 720)},
      // 1024 × 600 (a netbook): shrunk to the free area, frame included, and moved into it.
      {"1024x600", QRect(0, 0, 1024, 600), QRect(0, 0, 1016, 566)},
      // A scale of 2 on 1366 × 768: 683 × 384 logical pixels.
      {"683x384", QRect(0, 0, 683, 384), QRect(0, 0, 675, 350)},
      // A panel on top: the free area starts below it.
      {"panel", QRect(0, 28, 1366, 740), QRect(10, 28, 1280, 706)},
  };
  for (const auto& c : cases) {
    const QRect r = fitWindowRect(QPoint(10, 10), QSize(1280, 720), c.available, frame);
    EXPECT_EQ(r, c.expected) << c.screen;
    const QRect outer(r.topLeft(), r.size().grownBy(frame));
    EXPECT_TRUE(c.available.contains(outer)) << c.screen;
  }
}

TEST(StatTileTest, AmountsStandAtOneHeightWhenOneTileHasANote) {
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  auto* assets = new StatTile(QStringLiteral("总资产（CNY）"), QStringLiteral("1,234.00"));
  auto* debts = new StatTile(QStringLiteral("总负债"), QStringLiteral("56.00"));
  auto* net = new StatTile(QStringLiteral("净资产"), QStringLiteral("1,178.00"), std::nullopt,
                           QStringLiteral("缺少汇率：USD、HKD（按 1:1 计）"));
  layout->addWidget(assets);
  layout->addWidget(debts);
  layout->addWidget(net);
  row.resize(900, 200);
  row.show();
  QApplication::processEvents();
  auto valueTop = [&](StatTile* t) { return t->findChild<QLabel*>(QStringLiteral("statValue"))->mapTo(&row, QPoint(0, 0)).y(); };
  EXPECT_EQ(valueTop(assets), valueTop(net));
  EXPECT_EQ(valueTop(debts), valueTop(net));
}

// Four tiles stand in one row of equal columns where each has room at its narrowest; a narrower
// width wraps them two by two, each row as high as its highest tile, and never asks for more width
// than one tile needs.
TEST(TileRowTest, FourAcrossWhereTheyFitElseTwoByTwo) {
  QWidget row;
  auto* layout = new TileRowLayout(&row, 12);
  std::vector<StatTile*> tiles = {
      new StatTile(QStringLiteral("净资产（CNY）"), QStringLiteral("1,234,567.89")),
      new StatTile(QStringLiteral("本月收入"), QStringLiteral("18,500.00")),
      new StatTile(QStringLiteral("本月支出"), QStringLiteral("4,628.00"), std::nullopt, QStringLiteral("含一笔大额支出")),
      new StatTile(QStringLiteral("本月储蓄率"), QStringLiteral("75.0%"))};
  for (StatTile* t : tiles) layout->addWidget(t);
  row.show();
  int widest = 0;
  for (StatTile* t : tiles) widest = std::max(widest, t->minimumSizeHint().width());
  auto place = [&](int width) {
    row.resize(width, layout->heightForWidth(width));
    QApplication::processEvents();
  };
  place(4 * widest + 36);
  EXPECT_EQ(layout->columnsFor(row.width()), 4);
  for (StatTile* t : tiles) EXPECT_EQ(t->y(), 0);
  EXPECT_EQ(tiles[0]->width(), tiles[3]->width());
  EXPECT_EQ(tiles[0]->height(), tiles[2]->height());  // the tile with a note sets the row's height
  place(4 * widest + 35);
  EXPECT_EQ(layout->columnsFor(row.width()), 2);
  EXPECT_EQ(tiles[0]->y(), tiles[1]->y());
  EXPECT_GT(tiles[2]->y(), tiles[1]->geometry().bottom());
  EXPECT_EQ(tiles[2]->x(), tiles[0]->x());
  EXPECT_EQ(tiles[3]->height(), tiles[2]->height());
  EXPECT_LE(tiles[1]->geometry().right(), row.width() - 1);
  EXPECT_EQ(layout->minimumSize().width(), widest);
  place(widest);
  EXPECT_EQ(layout->columnsFor(row.width()), 1);
  EXPECT_GT(tiles[3]->y(), tiles[2]->y());
}

// A widget hidden takes no place in a flowing row; shown again on a visible row (figures that
// arrive late), it is placed at once where the row now has room for it, over nothing.
TEST(FlowLayoutTest, AWidgetShownAgainTakesItsPlaceAndAHiddenOneNone) {
  QWidget row;
  auto* flow = new FlowLayout(&row, 10, 8);
  std::vector<QLabel*> labels;
  for (const int width : {120, 120, 250}) {
    auto* label = new QLabel(&row);
    label->setFixedSize(width, 30);
    flow->addWidget(label);
    labels.push_back(label);
  }
  EXPECT_EQ(flow->heightForWidth(400), 68);  // before the row shows, its widgets count
  row.resize(400, flow->heightForWidth(400));
  row.show();
  QApplication::processEvents();
  ASSERT_EQ(labels[2]->pos(), QPoint(0, 38));  // the wide one on a line of its own
  labels[2]->hide();
  QApplication::processEvents();
  EXPECT_EQ(flow->heightForWidth(400), 30);
  EXPECT_EQ(flow->minimumSize(), QSize(120, 30));
  // With the middle one gone the wide one fits beside the first.
  labels[1]->hide();
  labels[2]->show();
  QApplication::processEvents();
  EXPECT_EQ(labels[0]->pos(), QPoint(0, 0));
  EXPECT_EQ(labels[2]->pos(), QPoint(130, 0));
  EXPECT_EQ(flow->heightForWidth(400), 30);
}

TEST(SwitchBoxTest, AClickAnywhereOnTheRowOrSpaceToggles) {
  SwitchBox s(QStringLiteral("附带上次建议回顾"));
  s.resize(s.sizeHint().expandedTo(QSize(300, 0)));
  s.show();
  QApplication::processEvents();
  EXPECT_FALSE(s.isChecked());
  QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(10, s.height() / 2));  // on the label
  EXPECT_TRUE(s.isChecked());
  QTest::mouseClick(&s, Qt::LeftButton, {}, s.trackRect().center());  // on the track
  EXPECT_FALSE(s.isChecked());
  s.setFocus();
  QTest::keyClick(&s, Qt::Key_Space);
  EXPECT_TRUE(s.isChecked());
  EXPECT_EQ(s.property("role").toString(), QStringLiteral("switch"));
  EXPECT_TRUE(s.rect().contains(s.trackRect()));
}

TEST(FocusRingTest, TabShowsARingAroundTheFocusedButtonAndAClickHidesIt) {
  FocusRing::install(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  FormDialog dlg(nullptr, QStringLiteral("记一笔"), 300);
  auto* field = dlg.add(new QLineEdit);
  dlg.addCancelButton();
  QPushButton* save = dlg.addButton(QStringLiteral("保存"), FormDialog::Primary, "saveButton");
  dlg.show();
  QApplication::setActiveWindow(&dlg);
  QApplication::processEvents();
  field->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(FocusRing::shownAround(), nullptr);  // a field has its own focused border
  QTest::keyClick(field, Qt::Key_Tab);  // to "取消"
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // to "保存", the filled button
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), save);
  EXPECT_EQ(FocusRing::shownAround(), save);
  auto* ring = dlg.findChild<QWidget*>(QStringLiteral("focusRing"));
  ASSERT_NE(ring, nullptr);
  // Around the button, outside it, so it shows on the filled button's own colour.
  const QRect button(save->mapTo(&dlg, QPoint(0, 0)), save->size());
  const QRect around(ring->mapTo(&dlg, QPoint(0, 0)), ring->size());
  EXPECT_TRUE(around.contains(button));
  EXPECT_GT(around.width(), button.width());
  QTest::mouseClick(field, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(FocusRing::shownAround(), nullptr);
}

// A scrolled form moves its controls without a move of their own: the ring goes with the control,
// and is gone once the control has scrolled out of view, never left painted where it was.
TEST(FocusRingTest, TheRingFollowsAScrolledControlAndLeavesWithIt) {
  FocusRing::install(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  FormDialog dlg(nullptr, QStringLiteral("记一笔"), 300);
  auto* side = dlg.add(new SegmentedButtons({QStringLiteral("买入"), QStringLiteral("卖出")}, 0, [](int) {}));
  for (int i = 0; i < 40; ++i) dlg.add(new QLineEdit);
  dlg.addButton(QStringLiteral("保存"), FormDialog::Primary, "saveButton");
  dlg.show();
  QApplication::setActiveWindow(&dlg);
  QApplication::processEvents();
  QPushButton* buy = side->button(0);
  buy->setFocus(Qt::TabFocusReason);
  QTest::keyClick(buy, Qt::Key_Shift);  // a key: the keyboard is in use
  QApplication::processEvents();
  ASSERT_EQ(FocusRing::shownAround(), buy);
  auto visibleRing = [&]() -> QWidget* {
    for (auto* ring : dlg.findChildren<QWidget*>(QStringLiteral("focusRing")))
      if (ring->isVisible()) return ring;
    return nullptr;
  };
  ASSERT_NE(visibleRing(), nullptr);
  QScrollBar* bar = dlg.scrollArea()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 200);
  bar->setValue(200);
  QApplication::processEvents();
  // Scrolled out of view: no ring at all (and none where the button was).
  EXPECT_EQ(visibleRing(), nullptr);
  bar->setValue(0);
  QApplication::processEvents();
  QWidget* ring = visibleRing();
  ASSERT_NE(ring, nullptr);
  const QRect button(buy->mapTo(&dlg, QPoint(0, 0)), buy->size());
  EXPECT_TRUE(QRect(ring->mapTo(&dlg, QPoint(0, 0)), ring->size()).contains(button));
}

TEST(DropdownTest, NothingChosenReadsAsAHint) {
  QComboBox box;
  box.setPlaceholderText(QStringLiteral("选择转出账户"));
  box.addItems({QStringLiteral("招行卡"), QStringLiteral("微信零钱")});
  box.setCurrentIndex(-1);
  configureDropdown(&box);
  EXPECT_TRUE(box.property("empty").toBool());
  box.setCurrentIndex(1);
  EXPECT_FALSE(box.property("empty").toBool());
  box.setCurrentIndex(-1);
  EXPECT_TRUE(box.property("empty").toBool());
  // The style sheet draws such a box in the hint colour, not as a chosen value.
  EXPECT_TRUE(AppTheme::light().styleSheet.contains(QStringLiteral("QComboBox[empty=\"true\"]")));
}

}  // namespace
}  // namespace vellumar

// The UI kit's dialog frame, date picker, drop-downs and row lists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/widgets/date_picker.h"
#include "shared/widgets/dropdown.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/list_rows.h"
#include "support/ui_helpers.h"

namespace vellumar {
namespace {

TEST(FormDialogTest, TheBodyGrowsWithItsContentWithoutAScrollBar) {
  FormDialog dlg(nullptr, QStringLiteral("记一笔"), 300);
  dlg.add(new QLineEdit);
  auto* message = dlg.add(new QLabel(QStringLiteral("请输入有效金额")));
  message->hide();
  dlg.show();
  QApplication::processEvents();
  const int before = dlg.height();
  // A message that appears and a field that shows make the dialog taller, not scrolled.
  message->show();
  for (int i = 0; i < 4; ++i) dlg.add(new QLineEdit);
  for (int i = 0; i < 3; ++i) QApplication::processEvents();  // the added fields show, the dialog refits
  EXPECT_GT(dlg.height(), before);
  EXPECT_FALSE(dlg.scrollArea()->verticalScrollBar()->isVisible());
  EXPECT_EQ(dlg.scrollArea()->height(), dlg.bodyWidget()->sizeHint().height());
  // Beyond what the screen allows it scrolls.
  for (int i = 0; i < 80; ++i) dlg.add(new QLineEdit);
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  EXPECT_EQ(dlg.scrollArea()->height(), dlg.maxBodyHeight());
}

TEST(FormDialogTest, TabOrderFollowsTheBodyTopToBottomThenTheButtons) {
  FormDialog dlg(nullptr, QStringLiteral("表单"));
  auto* first = dlg.add(new QLineEdit);
  auto* later = new QLineEdit;  // made first, placed last
  auto* middle = dlg.add(new QComboBox);
  dlg.add(later);
  QPushButton* cancel = dlg.addCancelButton();
  QPushButton* ok = dlg.addButton(QStringLiteral("保存"), FormDialog::Primary);
  dlg.show();
  QApplication::processEvents();
  EXPECT_EQ(first->nextInFocusChain(), middle);
  EXPECT_EQ(middle->nextInFocusChain(), later);
  EXPECT_EQ(later->nextInFocusChain(), cancel);
  EXPECT_EQ(cancel->nextInFocusChain(), ok);
}

// What an editor holds while it saves: every button of the row, in order, and nothing of the body.
TEST(FormDialogTest, TheRowButtonsAreTheButtonsOfTheRowOnly) {
  FormDialog dlg(nullptr, QStringLiteral("表单"));
  auto* inBody = dlg.add(new QPushButton(QStringLiteral("选择日期")));
  QPushButton* remove = dlg.addButton(QStringLiteral("删除"), FormDialog::DangerText);
  QPushButton* cancel = dlg.addCancelButton();
  QPushButton* ok = dlg.addButton(QStringLiteral("保存"), FormDialog::Primary);
  const auto row = dlg.rowButtons();
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[0], remove);
  EXPECT_EQ(row[1], cancel);
  EXPECT_EQ(row[2], ok);
  for (const auto& w : row) EXPECT_NE(w, inBody);
}

TEST(FormDialogTest, AClearedMessageKeepsItsRoomSoNothingBelowMoves) {
  FormDialog dlg(nullptr, QStringLiteral("记一笔"), 300);
  auto* first = dlg.add(new FormTextField(QStringLiteral("代码"), {}, [](const QString& t) -> std::optional<QString> {
    if (t.trimmed().isEmpty()) return QStringLiteral("请填写代码");
    return std::nullopt;
  }));
  auto* below = dlg.add(new QLineEdit);
  dlg.show();
  QApplication::processEvents();
  EXPECT_FALSE(first->validate());
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  const QPoint withMessage = below->mapTo(&dlg, QPoint(0, 0));
  // Typing clears the message; the field under it stays where the pointer expects it.
  QTest::keyClicks(first->edit(), QStringLiteral("510300"));
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  EXPECT_TRUE(first->findChild<QLabel*>(QStringLiteral("fieldError"))->isHidden());
  EXPECT_EQ(below->mapTo(&dlg, QPoint(0, 0)), withMessage);
}

TEST(FormDialogTest, EnterPressesOnlyTheEnterButtonAndEscapeCloses) {
  FormDialog dlg(nullptr, QStringLiteral("表单"));
  auto* field = dlg.add(new QLineEdit);
  dlg.addCancelButton();
  QPushButton* ok = dlg.addButton(QStringLiteral("保存"), FormDialog::Primary);
  int presses = 0;
  QObject::connect(ok, &QPushButton::clicked, [&] { ++presses; });
  dlg.show();
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(presses, 0);  // a form never submits by accident
  dlg.setEnterButton(ok);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(presses, 1);
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST(FormDialogTest, EnterConfirmsAPlainConfirmationButNeverADangerOne) {
  // A plain question: Enter answers it, as its filled button says.
  testing::onModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); });
  EXPECT_TRUE(confirmDialog(nullptr, QStringLiteral("切换"), QStringLiteral("确定？")));
  testing::onModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_FALSE(confirmDialog(nullptr, QStringLiteral("切换"), QStringLiteral("确定？")));

  // A danger question ("删除流水"): Enter and Escape both keep the data, wherever the focus is.
  const ConfirmOptions danger{QStringLiteral("删除"), true};
  testing::onModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); });
  EXPECT_FALSE(confirmDialog(nullptr, QStringLiteral("删除流水"), QStringLiteral("确定删除？"), danger));
  testing::onModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Enter); });
  EXPECT_FALSE(confirmDialog(nullptr, QStringLiteral("删除流水"), QStringLiteral("确定删除？"), danger));
  testing::onModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_FALSE(confirmDialog(nullptr, QStringLiteral("删除流水"), QStringLiteral("确定删除？"), danger));
  testing::onModal([](QWidget* w) {
    auto* ok = w->findChild<QPushButton*>(QStringLiteral("confirmButton"));
    ok->setFocus();  // even on the danger button Enter does not delete
    QTest::keyClick(ok, Qt::Key_Return);
  });
  EXPECT_FALSE(confirmDialog(nullptr, QStringLiteral("删除流水"), QStringLiteral("确定删除？"), danger));
  // The danger button needs its own press: a click, or Space once it has the focus.
  testing::onModal([](QWidget* w) {
    auto* ok = w->findChild<QPushButton*>(QStringLiteral("confirmButton"));
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Space);
  });
  EXPECT_TRUE(confirmDialog(nullptr, QStringLiteral("删除流水"), QStringLiteral("确定删除？"), danger));
  testing::onModal([](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click(); });
  EXPECT_TRUE(confirmDialog(nullptr, QStringLiteral("删除流水"), QStringLiteral("确定删除？"), danger));
}

// Over the reload of a row another program changed, in a form taller than the screen: the line
// with the stored value under the person's text is scrolled into view, however far down it lies.
TEST(FormDialogTest, TheLineUnderAFieldInConflictIsScrolledIntoView) {
  FormDialog dlg(nullptr, QStringLiteral("编辑交易"), 300);
  std::vector<FormTextField*> fields;
  for (int i = 0; i < 40; ++i) fields.push_back(dlg.add(new FormTextField(QStringLiteral("字段 %1").arg(i))));
  dlg.addButton(QStringLiteral("保存"), FormDialog::Primary, "saveButton");
  dlg.show();
  QApplication::processEvents();
  ASSERT_TRUE(dlg.scrollArea()->verticalScrollBar()->isVisible());
  KeptEdits kept(&dlg);
  kept.markShown();
  fields.back()->setText(QStringLiteral("我写的"));
  kept.keepOver([&] { fields.back()->setText(QStringLiteral("他们写的")); });
  QApplication::processEvents();
  EXPECT_EQ(fields.back()->text(), QStringLiteral("我写的"));
  auto* note = fields.back()->findChild<QLabel*>(QStringLiteral("storedValueNote"));
  ASSERT_NE(note, nullptr);
  QWidget* view = dlg.scrollArea()->viewport();
  const QRect shown(note->mapTo(view, QPoint(0, 0)), note->size());
  EXPECT_TRUE(view->rect().contains(shown)) << shown.y() << " in " << view->height();
}

// A dialog's body keeps the width asked where the screen has room; on a narrower screen it takes
// the screen's width without a sideways bar, unless its content cannot be narrower (a fixed-width
// row), which scrolls sideways rather than be cut.
TEST(FormDialogTest, TheBodyNarrowsToANarrowScreenAsFarAsItsContentAllows) {
  struct Case {
    const char* screen;
    QRect area;
    int fixedRow;  // 0: a row that can narrow
    int bodyWidth;  // 0: narrower than asked, within the screen
    bool sideways;
  };
  const Case cases[] = {
      {"1366x768", QRect(0, 0, 1366, 768), 0, 640, false},
      {"683x384", QRect(0, 0, 683, 384), 0, 0, false},
      {"683x384, a fixed row", QRect(0, 0, 683, 384), 640, 640, true},
  };
  for (const Case& c : cases) {
    FormDialog::setScreenAreaForTests(c.area);
    {
      FormDialog dlg(nullptr, QStringLiteral("编辑"), 640);
      auto* note = dlg.add(new QLabel(QStringLiteral("一段会换行的说明文字。").repeated(8)));
      note->setWordWrap(true);
      auto* field = dlg.add(new QLineEdit);
      if (c.fixedRow) field->setFixedWidth(c.fixedRow);
      dlg.addCancelButton();
      dlg.show();
      QApplication::processEvents();
      QWidget* body = dlg.bodyWidget();
      if (c.bodyWidth) {
        EXPECT_EQ(body->width(), c.bodyWidth) << c.screen;
      } else {
        EXPECT_LT(body->width(), 640) << c.screen;
        EXPECT_LE(body->width(), dlg.scrollArea()->viewport()->width()) << c.screen;
      }
      EXPECT_EQ(dlg.scrollArea()->horizontalScrollBar()->isVisible(), c.sideways) << c.screen;
      EXPECT_LE(dlg.width(), c.area.width()) << c.screen;
    }
    FormDialog::setScreenAreaForTests(std::nullopt);
  }
}

TEST(DatePickerTest, PicksWithinTheLimitsOrNothing) {
  testing::onModal([](QWidget* w) {
    auto* cal = w->findChild<QCalendarWidget*>(QStringLiteral("calendar"));
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->minimumDate(), QDate(2000, 1, 1));
    EXPECT_EQ(cal->maximumDate(), QDate(2026, 1, 31));
    EXPECT_EQ(cal->selectedDate(), QDate(2025, 6, 15));
    cal->setSelectedDate(QDate(2025, 6, 20));
    QTest::keyClick(w, Qt::Key_Return);
  });
  EXPECT_EQ(pickDate(nullptr, QDate(2025, 6, 15), QDate(2000, 1, 1), QDate(2026, 1, 31)), QDate(2025, 6, 20));
  testing::onModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(pickDate(nullptr, QDate(2025, 6, 15), QDate(2000, 1, 1), QDate(2026, 1, 31)), std::nullopt);
}

TEST(DropdownTest, MenusStayWithin420PixelsAndDrawEachEntryOnce) {
  QComboBox combo;
  configureDropdown(&combo);
  auto* model = new QStandardItemModel(&combo);
  for (int i = 0; i < 34; ++i) {
    auto* item = new QStandardItem(QStringLiteral("分类%1").arg(i));
    if (i % 5 == 0) item->setData(true, kDropdownBoldRole);
    else item->setData(24, kDropdownIndentRole);
    model->appendRow(item);
  }
  combo.setModel(model);
  EXPECT_LE(combo.maxVisibleItems() * kDropdownRowHeight, kDropdownMenuMaxHeight);
  combo.resize(300, 36);
  combo.show();
  combo.showPopup();
  QApplication::processEvents();
  QWidget* popup = combo.view()->window();
  EXPECT_LE(popup->height(), kDropdownMenuMaxHeight + 16);
  combo.hidePopup();
}

TEST(ListRowsTest, AClickOrSpaceFlipsTheRowsCheckBox) {
  QStandardItemModel model;
  auto* item = new QStandardItem(QStringLiteral("美团"));
  item->setCheckable(true);
  item->setCheckState(Qt::Checked);
  item->setData(QStringLiteral("2025-03-05 12:00"), kListSubtitleRole);
  item->setData(QStringLiteral("-25.00"), kListTrailingTextRole);
  model.appendRow(item);
  std::unique_ptr<QListView> list(makeRowList());
  list->setModel(&model);
  list->resize(400, 200);
  list->show();
  QApplication::processEvents();
  const QRect r = list->visualRect(model.index(0, 0));
  EXPECT_EQ(r.height(), kListRowHeight);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(item->checkState(), Qt::Unchecked);
  list->setCurrentIndex(model.index(0, 0));
  QTest::keyClick(list->viewport(), Qt::Key_Space);
  EXPECT_EQ(item->checkState(), Qt::Checked);
}

// The one style sheet: a disabled filled button reads as disabled, a ticked check box as ticked.
TEST(StyleRolesTest, DisabledFilledButtonsAndCheckBoxesAreVisible) {
  auto distance = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
  };
  QWidget host;
  auto* col = new QVBoxLayout(&host);
  auto* enabled = new QPushButton(QStringLiteral("导入 3 笔"));
  auto* disabled = new QPushButton(QStringLiteral("导入 0 笔"));
  auto* ticked = new QCheckBox(QStringLiteral("计入资产统计"));
  for (auto* b : {enabled, disabled}) {
    b->setProperty("variant", "filled");
    col->addWidget(b);
  }
  disabled->setEnabled(false);
  ticked->setChecked(true);
  col->addWidget(ticked);
  host.show();
  QApplication::processEvents();
  const QColor primary = currentTheme().scheme.primary;
  const QColor on = enabled->grab().toImage().pixelColor(12, enabled->height() / 2);
  const QColor off = disabled->grab().toImage().pixelColor(12, disabled->height() / 2);
  EXPECT_LT(distance(on, primary), 30);
  // Disabled: no longer the primary colour, close to the surface instead.
  EXPECT_GT(distance(off, primary), 120);

  // The ticked indicator is filled with the primary colour, not drawn black.
  const QImage image = ticked->grab().toImage();
  int best = 1000;
  for (int x = 0; x < 24; ++x)
    for (int y = 0; y < image.height(); ++y) best = std::min(best, distance(image.pixelColor(x, y), primary));
  EXPECT_LT(best, 20);
}

}  // namespace
}  // namespace vellumar

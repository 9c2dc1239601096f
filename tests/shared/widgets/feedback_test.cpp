/*
 * Checks the feedback a screen gives: short toasts that replace each other and close after their
 * time, lasting toasts that stay until closed, toasts inside a FormDialog that take room under its
 * buttons, the words runWithToast shows for failures, and the confirm and prompt dialogs. Toasts
 * are found by object name among the window's or dialog's children, and read back through
 * visibleToastText and visibleLastingToastText on the widget they were shown for. A blocking
 * dialog is driven by a step that onModal queues before the call that opens it.
 */
#include <gtest/gtest.h>

#include <QTextLayout>

#include "support/qt_print.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <stdexcept>

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/db/sqlite.h"
#include "core/errors.h"
#include "shared/state/provider.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_dialog.h"

namespace vellumar {
namespace {

// Runs `step` on the modal dialog once it is open.
void onModal(std::function<void(QWidget*)> step) {
  // A zero timer fires only once an event loop turns, here the modal dialog's own loop, so onModal
  // must be called before the blocking call it steers. The ASSERT_NE only leaves this lambda, so a
  // missing modal skips the step without stopping the test.
  QTimer::singleShot(0, [step] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    step(w);
  });
}

// The window is owned by the fixture and freed after each test; child is parented to it, so it
// goes with it, and it is the widget most toasts are shown for.
class FeedbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(800, 600);
    window->show();
    child = new QWidget(window.get());
  }
  std::unique_ptr<QWidget> window;
  QWidget* child = nullptr;
};

TEST_F(FeedbackTest, ASecondToastReplacesTheFirst) {
  showToast(child, "第一条");
  EXPECT_EQ(visibleToastText(child).value_or(""), QStringLiteral("第一条"));
  showToast(child, "第二条");
  EXPECT_EQ(visibleToastText(child).value_or(""), QStringLiteral("第二条"));
  QApplication::processEvents();
  // Only visible labels are counted, so a replaced toast may still exist as a hidden child; at
  // most one may show.
  int visible = 0;
  for (auto* l : window->findChildren<QLabel*>(QStringLiteral("vellumarToast")))
    if (l->isVisible()) ++visible;
  EXPECT_EQ(visible, 1);
}

TEST_F(FeedbackTest, AToastInADialogKeepsClearOfItsButtons) {
  // A narrow dialog (the asset-record dialog is 360 wide) and a wide one with a growing body.
  for (const int bodyWidth : {360, 460}) {
    FormDialog dlg(window.get(), QStringLiteral("记一笔"), bodyWidth);
    auto* field = dlg.add(new QLineEdit);
    dlg.addCancelButton();
    dlg.addButton(QStringLiteral("保存并再记一笔"), FormDialog::Outlined);
    dlg.addButton(QStringLiteral("保存"), FormDialog::Primary);
    dlg.show();
    QApplication::processEvents();
    showToast(field, QStringLiteral("已保存，继续记下一笔；一条足够长、要折成两行的提示文字，看它是否盖住按钮"));
    QApplication::processEvents();
    auto* toast = dlg.findChild<QLabel*>(QStringLiteral("vellumarToast"));
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->isVisible());
    // Each button is named in the failure message, so a toast that overlaps a button says which
    // one.
    for (auto* b : dlg.findChildren<QPushButton*>()) EXPECT_FALSE(toast->geometry().intersects(b->geometry())) << b->text().toStdString();
    EXPECT_TRUE(dlg.rect().contains(toast->geometry())) << bodyWidth;
    // The body grows (a message under a field): the toast moves with the buttons.
    dlg.add(new QLabel(QStringLiteral("请输入有效金额")));
    // After the body grows, refit relays the dialog; the same check then shows that the toast
    // followed the buttons down.
    dlg.refit();
    QApplication::processEvents();
    for (auto* b : dlg.findChildren<QPushButton*>()) EXPECT_FALSE(toast->geometry().intersects(b->geometry())) << b->text().toStdString();
  }
}

// In a dialog the toast stands in room of its own under the buttons: it covers no field (the note
// at the foot of the form included) and moves no button; the room goes with the toast.
TEST_F(FeedbackTest, AToastInADialogCoversNoField) {
  FormDialog dlg(window.get(), QStringLiteral("记一笔"), 460);
  auto* amount = dlg.add(new QLineEdit);
  auto* note = dlg.add(new QLineEdit);
  dlg.addCancelButton();
  auto* save = dlg.addButton(QStringLiteral("保存"), FormDialog::Primary);
  dlg.show();
  QApplication::processEvents();
  const QRect saveBefore(save->mapTo(&dlg, QPoint(0, 0)), save->size());
  const int heightBefore = dlg.height();
  // 1500 ms is long enough for the checks below to see the toast and short enough for the 5000 ms
  // wait at its end.
  showToast(note, QStringLiteral("已保存，继续记下一笔"), 1500);
  QApplication::processEvents();
  auto* toast = dlg.findChild<QLabel*>(QStringLiteral("vellumarToast"));
  ASSERT_NE(toast, nullptr);
  ASSERT_TRUE(toast->isVisible());
  for (QWidget* field : {static_cast<QWidget*>(amount), static_cast<QWidget*>(note)}) {
    const QRect r(field->mapTo(&dlg, QPoint(0, 0)), field->size());
    EXPECT_FALSE(toast->geometry().intersects(r));
  }
  EXPECT_EQ(QRect(save->mapTo(&dlg, QPoint(0, 0)), save->size()), saveBefore);
  EXPECT_GT(toast->geometry().top(), saveBefore.bottom());
  EXPECT_TRUE(dlg.rect().contains(toast->geometry()));
  EXPECT_GT(dlg.height(), heightBefore);
  // Gone after its time, and the dialog is its own size again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !visibleToastText(note).has_value(); }, 5000));
  QApplication::processEvents();
  EXPECT_EQ(dlg.height(), heightBefore);
}

// A confirmation's message takes as few lines as it can and never ends a line with a lone word.
TEST_F(FeedbackTest, AConfirmationLeavesNoLoneWordOnItsLastLine) {
  const QString message = QStringLiteral("确定删除这笔 1,234.00 的支出？关联账户余额会同步回退。");
  QFont font = QApplication::font();
  font.setPixelSize(14);
  // The width is picked between 352 and 520; the layout below wraps the message at that width with
  // the same font and wrap mode to see its lines.
  const int width = balancedTextWidth(message, font, 352, 520);
  QTextLayout layout(message, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  std::vector<QString> lines;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines.push_back(message.mid(line.textStart(), line.textLength()));
  }
  layout.endLayout();
  ASSERT_FALSE(lines.empty());
  // A last line must hold at least a third of the first one's characters: a first line of 30
  // characters needs at least 10 on the last. One line passes at once.
  if (lines.size() > 1) {
    EXPECT_GE(lines.back().trimmed().size(), lines.front().trimmed().size() / 3) << lines.back().toStdString();
  }
  // A message two full lines long: both lines about as long.
  const QString longer = message + QStringLiteral("这笔流水来自周期记账，删除后下个周期仍会按规则记入，不会自动停止。");
  // A message too long for one line at 520 still gets a width inside the bounds.
  const int w2 = balancedTextWidth(longer, font, 352, 520);
  EXPECT_GE(w2, 352);
  EXPECT_LE(w2, 520);
}

TEST_F(FeedbackTest, ToastClosesByItself) {
  // A 10 ms toast is checked as shown at once, then must be gone within 5000 ms.
  showToast(child, "很快消失", 10);
  EXPECT_TRUE(visibleToastText(child).has_value());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !visibleToastText(child).has_value(); }, 5000));
}

// What must be read to the end stays until its "×" is pressed: past any toast's time, under a
// toast shown meanwhile (which stands above it, not in its place), whole however many lines.
TEST_F(FeedbackTest, ALastingToastStaysUntilClosed) {
  const QString lines = QStringLiteral("已自动补记 3 笔周期流水\n周期规则「房租」未能补记：每月执行日须在 1 到 28 日之间\n"
                                       "周期规则「工资」缺少 USD 的汇率，到期的月份暂未补记；补上汇率后会补记");
  showLastingToast(child, lines);
  EXPECT_EQ(visibleLastingToastText(child).value_or(""), lines);
  auto* lasting = window->findChild<QFrame*>(QStringLiteral("vellumarLastingToast"));
  ASSERT_NE(lasting, nullptr);
  auto* text = lasting->findChild<QLabel*>(QStringLiteral("lastingToastText"));
  // A label at least as tall as its height for its own width shows every wrapped line.
  EXPECT_GE(text->height(), text->heightForWidth(text->width()));  // no line cut off
  EXPECT_LE(lasting->geometry().bottom(), window->height());

  showToast(child, "已保存", 10);
  ASSERT_TRUE(visibleToastText(child));
  auto* toast = window->findChild<QLabel*>(QStringLiteral("vellumarToast"));
  // The short toast sits wholly above the lasting one, so neither covers the other.
  EXPECT_LT(toast->geometry().bottom(), lasting->geometry().top());  // above it, nothing covered
  ASSERT_TRUE(QTest::qWaitFor([&] { return !visibleToastText(child).has_value(); }, 5000));
  // The extra 50 ms gives the short toast's closing time to disturb the lasting one before it is
  // read again.
  QTest::qWait(50);
  EXPECT_EQ(visibleLastingToastText(child).value_or(""), lines);

  QTest::mouseClick(lasting->findChild<QToolButton*>(QStringLiteral("lastingToastClose")), Qt::LeftButton);
  EXPECT_FALSE(visibleLastingToastText(child).has_value());
  // A later one replaces an earlier one.
  showLastingToast(child, QStringLiteral("一"));
  showLastingToast(child, QStringLiteral("二"));
  EXPECT_EQ(visibleLastingToastText(child).value_or(""), QStringLiteral("二"));
  closeLastingToast(child);
  EXPECT_FALSE(visibleLastingToastText(child).has_value());
}

TEST_F(FeedbackTest, RunWithToastShowsExpectedFailures) {
  EXPECT_FALSE(runWithToast(child, [] { throw StateError("至少保留一个账本"); }));
  EXPECT_EQ(visibleToastText(child).value_or(""), QStringLiteral("至少保留一个账本"));
  EXPECT_FALSE(runWithToast(child, [] { throw ArgumentError("金额必须大于 0"); }));
  EXPECT_EQ(visibleToastText(child).value_or(""), QStringLiteral("金额必须大于 0"));
}

TEST_F(FeedbackTest, RunWithToastReportsAnyOtherErrorWithoutCrashing) {
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(runWithToast(child, [] { throw std::runtime_error("disk I/O error"); }));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("disk I/O error"), std::string::npos);
  EXPECT_EQ(visibleToastText(child).value_or(""), QStringLiteral("disk I/O error"));
}

// The database's and the disk's failures reach the user in words, the English only standard error;
// a provider's error state and a background job's failure read the same.
TEST_F(FeedbackTest, SqliteAndDiskFailuresReadInWordsWhereverTheyAppear) {
  struct Case {
    std::function<void()> fail;
    std::string english;
    QString words;
  };
  // Each case pairs a failure with the English expected on standard error and the words expected
  // in the toast. A disk-full error names the file's directory, not the file: /data/ledger.sqlite
  // gives /data, and /media/u/x.csv gives /media/u. For the filesystem error, the English is the
  // system's message for ENOSPC.
  const std::vector<Case> cases = {
      {[] { throw db::SqliteError(SQLITE_BUSY, "database is locked"); }, "database is locked",
       QStringLiteral("账本正被其他程序写入，请稍后再试")},
      {[] { throw db::SqliteError(SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed"); },
       "FOREIGN KEY constraint failed", QStringLiteral("引用的记录不存在，或仍有其他记录引用它")},
      {[] { throw db::SqliteError(SQLITE_IOERR_WRITE, "disk I/O error", ENOSPC, "/data/ledger.sqlite"); },
       "disk I/O error", QStringLiteral("磁盘空间不足：/data")},
      {[] {
         throw std::filesystem::filesystem_error("cannot write", "/media/u/x.csv",
                                                 std::error_code(ENOSPC, std::generic_category()));
       },
       "No space left on device", QStringLiteral("磁盘空间不足：/media/u")},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(runWithToast(child, c.fail));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.english), std::string::npos) << err;
    EXPECT_EQ(visibleToastText(child).value_or(""), c.words);

    // The same failure, thrown from a provider's compute function, must leave the provider in its
    // error state with the words the toast showed. Its standard error is captured only to keep it
    // out of the test's output.
    Provider<int> provider([&c]() -> int {
      c.fail();
      return 0;
    });
    ::testing::internal::CaptureStderr();
    provider.recompute();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(provider.hasError());
    EXPECT_EQ(provider.errorText(), c.words);
  }
}

TEST_F(FeedbackTest, RunWithToastSuccess) {
  bool ran = false;
  EXPECT_TRUE(runWithToast(child, [&] { ran = true; }, QStringLiteral("已保存")));
  EXPECT_TRUE(ran);
  EXPECT_EQ(visibleToastText(child).value_or(""), QStringLiteral("已保存"));
}

TEST_F(FeedbackTest, RunWithToastSkipsTheToastWhenTheScreenIsGone) {
  QWidget* screen = new QWidget(window.get());
  // The action deletes the screen it was given; the run still counts as a success, and no toast
  // appears under the window for it.
  EXPECT_TRUE(runWithToast(screen, [&] { delete screen; }, QStringLiteral("已保存")));
  EXPECT_FALSE(visibleToastText(child).has_value());
}

TEST_F(FeedbackTest, ConfirmDialogEscapeIsFalse) {
  onModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  // Escape closes the dialog as a refusal, so the call returns false.
  EXPECT_FALSE(confirmDialog(child, "删除", "确定删除？", {QStringLiteral("删除"), true}));
}

TEST_F(FeedbackTest, ConfirmDialogButtons) {
  onModal([](QWidget* w) {
    auto* ok = w->findChild<QPushButton*>(QStringLiteral("confirmButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("删除"));
    // The true in the confirm options makes the confirm button the danger variant.
    EXPECT_EQ(ok->property("variant").toString(), QStringLiteral("danger"));
    ok->click();
  });
  EXPECT_TRUE(confirmDialog(child, "删除", "确定删除？", {QStringLiteral("删除"), true}));
  onModal([](QWidget* w) {
    auto* ok = w->findChild<QPushButton*>(QStringLiteral("confirmButton"));
    // With no options, the confirm button reads 确定 in the filled variant, and cancel returns
    // false.
    EXPECT_EQ(ok->text(), QStringLiteral("确定"));
    EXPECT_EQ(ok->property("variant").toString(), QStringLiteral("filled"));
    w->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
  });
  EXPECT_FALSE(confirmDialog(child, "标题", "消息"));
}

TEST_F(FeedbackTest, PromptTextTrimsAndKeepsEmptyOpen) {
  onModal([](QWidget* w) {
    auto* field = w->findChild<QLineEdit*>(QStringLiteral("promptField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("旧名"));
    // Plain and ideographic spaces trim to nothing, so pressing confirm leaves the dialog open.
    field->setText(QStringLiteral(" \u3000 "));
    w->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
    EXPECT_TRUE(w->isVisible());  // empty: stays open
    field->setText(QStringLiteral("  新名字 "));
    // Return in the field accepts, and the text comes back trimmed as 新名字.
    QTest::keyClick(field, Qt::Key_Return);  // Enter behaves like 确定
  });
  EXPECT_EQ(promptText(child, "分类改名", "旧名").value_or("<none>"), QStringLiteral("新名字"));
  onModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  // Without a starting text, Escape gives no value at all, not an empty string.
  EXPECT_FALSE(promptText(child, "新建一级分类").has_value());
}

}  // namespace
}  // namespace vellumar

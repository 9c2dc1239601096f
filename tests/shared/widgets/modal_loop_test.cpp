// A widget retired while a dialog it opened runs: alive and hidden until the dialog has closed,
// then deleted; what was typed in the dialog is still there when it closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "shared/widgets/feedback.h"
#include "shared/widgets/form_dialog.h"
#include "shared/widgets/modal_loop.h"
#include "support/ui_helpers.h"

namespace vellumar {
namespace {

// Everything the event loop would do between two user actions, deferred deletions included.
void drain() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST(ModalLoopTest, ARowRetiredUnderItsDialogLivesUntilTheDialogCloses) {
  QWidget window;
  auto* col = new QVBoxLayout(&window);
  auto* row = new QWidget;
  col->addWidget(row);
  window.show();
  drain();

  QPointer<QWidget> watched(row);
  QString typed;
  bool stepped = false;
  testing::onModal([&](QWidget* dlg) {
    auto* field = dlg->findChild<QLineEdit*>(QStringLiteral("promptField"));
    testing::typeKeys(field, QStringLiteral("新名字"));
    // The list is rebuilt under the dialog, as a refresh does.
    EXPECT_TRUE(ModalLoop::holding());
    row->hide();
    row->deleteLater();
    drain();
    EXPECT_TRUE(watched) << "deleted under its own dialog";
    EXPECT_TRUE(watched && watched->isHidden());
    EXPECT_EQ(ModalLoop::heldCount(), 1);
    EXPECT_TRUE(dlg->isVisible());
    typed = field->text();
    testing::buttonNamed(dlg, "confirmButton")->click();
    stepped = true;
  });
  // The dialog is a child of the row, as a row's own prompt is.
  const auto result = promptText(row, QStringLiteral("重命名"));
  ASSERT_TRUE(stepped);
  EXPECT_EQ(typed, QStringLiteral("新名字"));
  EXPECT_EQ(result.value_or(QString()), QStringLiteral("新名字"));
  EXPECT_FALSE(ModalLoop::holding());
  EXPECT_TRUE(watched) << "not before the opener's code has returned to the loop";
  drain();
  EXPECT_FALSE(watched) << "deleted once the dialog had closed";
  EXPECT_EQ(ModalLoop::heldCount(), 0);
}

// Nested dialogs (a date picker over an editor): nothing goes until the outer one has closed;
// with no dialog open, a deferred deletion is as prompt as ever.
TEST(ModalLoopTest, NestedDialogsHoldUntilTheOutermostCloses) {
  auto* page = new QWidget;
  QPointer<QWidget> watched(page);
  bool inner = false;
  testing::onModal([&](QWidget* outer) {
    testing::onModal([&](QWidget* dlg) {
      page->deleteLater();
      drain();
      EXPECT_TRUE(watched);
      dlg->close();
      inner = true;
    });
    confirmDialog(outer, QStringLiteral("确认"), QStringLiteral("内层"));
    drain();
    EXPECT_TRUE(watched) << "the outer dialog still runs";
    outer->close();
  });
  // A child of the page, deleted with it.
  auto* dlg = new FormDialog(page, QStringLiteral("外层"));
  dlg->addCancelButton();
  dlg->exec();
  ASSERT_TRUE(inner);
  drain();
  EXPECT_FALSE(watched);

  auto* other = new QWidget;
  QPointer<QWidget> unheld(other);
  other->deleteLater();
  drain();
  EXPECT_FALSE(unheld);
}

}  // namespace
}  // namespace vellumar

// Ctrl+N on a page that keeps entries opens that page's editor for a new one, whether the page or
// one of its fields has the focus, and Meta+N (the same keys on a Mac keyboard) does too; another
// modifier with N opens nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

#include "app/pages.h"
#include "features/account/data/account_repository.h"
#include "features/ledger/providers/ledger_providers.h"
#include "shared/state/app_state.h"
#include "support/ledger_fixture.h"
#include "support/state_database.h"
#include "support/page_window.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

namespace vellumar {
namespace {

// The title of the dialog that opens on `keys` over `target`, which closes it; empty when none did.
QString titleOpenedBy(QWidget* target, Qt::KeyboardModifiers keys) {
  QString title;
  testing::onModal([&](QWidget* dlg) {
    auto* label = dlg->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    title = label ? label->text() : dlg->windowTitle();
    dlg->close();
  });
  QTest::keyClick(target, Qt::Key_N, keys);
  return title;
}

TEST(NewEntryKey, CtrlNOnAPageOpensItsEditor) {
  testing::TempDir dir;
  auto state = AppState::open((dir / "ledger.sqlite").string(), false);
  AccountRepository(testing::stateDb(*state))
      .add(state->get(currentLedgerProvider)->value()->id, testing::accountDraft("招行卡"));
  state->flushChanges();
  struct Case {
    QString path;
    QString title;
  };
  const Case cases[] = {{"/transactions", "记一笔"}, {"/trades", "记一笔"}, {"/memos", "写日记"}};
  for (const Case& c : cases) {
    QWidget* page = pageFor(windowPages(), c.path, c.path, *state);
    auto window = testing::showInWindow(page, {1100, 760});
    for (auto keys : {Qt::ControlModifier, Qt::MetaModifier})
      EXPECT_EQ(titleOpenedBy(page, keys), c.title) << c.path.toStdString() << " " << int(keys);
    // From inside a field of the page too (the journal's search field).
    if (auto* field = page->findChild<QLineEdit*>()) {
      EXPECT_EQ(titleOpenedBy(field, Qt::ControlModifier), c.title) << c.path.toStdString() << " from a field";
    }
    QTest::keyClick(page, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.path.toStdString();
  }
}

}  // namespace
}  // namespace vellumar

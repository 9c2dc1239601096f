// A screen's own failure at the kit's two dispatch points (a provider watch and an AsyncView's
// builder) on a real ledger's state: it is shown in place and named on standard error, it never
// becomes the provider's error, the registry and the pipeline are never left busy, and the next
// change runs the screen's code again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWidget>

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "core/db/sqlite.h"
#include "core/error_text.h"
#include "core/errors.h"
#include "core/money/minor_units.h"
#include "shared/state/provider_watch.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/tab_content.h"
#include "support/test_env.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

// A state provider of the tests' own and one computed from it (doubling), so a flush has work.
const ProviderKey<int> chosen{"test.chosen", [](AppState&) {
  auto p = std::make_unique<Provider<int>>();
  p->set(1);
  return p;
}};
const ProviderKey<int> doubled{"test.doubled", [](AppState& s) {
  auto* c = s.get(chosen);
  auto p = std::make_unique<Provider<int>>();
  p->reads({"accounts"});
  p->dependsOn(c);
  p->computes([c] { return need(c) * 2; });
  return p;
}};

// What a screen's code throws for a value it cannot show.
void showOrThrow(int v, QLabel* label) {
  if (v < 0) throw ArgumentError(kAmountOutOfRange);
  label->setText(QString::number(v));
}

class ScreenFailuresTest : public ::testing::Test {
 protected:
  void SetUp() override { state = AppState::open((dir / "ledger.sqlite").string(), false); }
  void TearDown() override {
    screen.reset();
    state.reset();
  }
  // A screen with one AsyncView that follows `doubled` through a watch.
  QLabel* watchingScreen(int* runs) {
    screen = std::make_unique<QWidget>();
    screen->setObjectName(QStringLiteral("testScreen"));
    auto* view = new AsyncView(screen.get());
    auto* label = new QLabel;
    view->showData(label);
    (new QVBoxLayout(screen.get()))->addWidget(view);
    auto* p = state->get(doubled);
    onProvidersChanged(screen.get(), {p}, [p, view, label, runs] {
      ++*runs;
      showOrThrow(*p->value(), label);
      view->showData(label);
    });
    return label;
  }
  AsyncView* viewOf() const { return screen->findChild<AsyncView*>(); }
  QString errorText() const { return viewOf()->findChild<QLabel*>(QStringLiteral("asyncError"))->text(); }

  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<QWidget> screen;
};

TEST_F(ScreenFailuresTest, AWatchThatThrowsShowsTheErrorInPlaceAndTheNextChangeRunsAgain) {
  int runs = 0;
  QLabel* label = watchingScreen(&runs);
  auto* source = state->get(chosen);
  auto* derived = state->get(doubled);

  ::testing::internal::CaptureStderr();
  source->set(-1);  // outside a flush: the watch runs once the registry has settled
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(err, "vellumar: testScreen: 金额超出范围\n");
  EXPECT_EQ(viewOf()->currentWidget(), viewOf()->findChild<QLabel*>(QStringLiteral("asyncError")));
  EXPECT_EQ(errorText(), QStringLiteral("出错了：金额超出范围"));
  // The failure is the screen's: the providers hold their values, the registry is not left busy.
  EXPECT_TRUE(derived->hasData());
  EXPECT_EQ(*derived->value(), -2);
  EXPECT_FALSE(state->providers().busy());

  source->set(4);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(label->text(), QStringLiteral("8"));
  EXPECT_EQ(viewOf()->currentWidget(), label);

  // Inside a flush of the change pipeline too.
  source->set(-3);
  testing::stateDb(*state).markAllTablesChanged();
  state->flushChanges();
  EXPECT_EQ(errorText(), QStringLiteral("出错了：金额超出范围"));
  EXPECT_FALSE(state->providers().busy());
  const int flushes = state->changes().flushCount();
  source->set(5);
  testing::stateDb(*state).markAllTablesChanged();
  state->flushChanges();
  EXPECT_EQ(state->changes().flushCount(), flushes + 1);
  EXPECT_EQ(label->text(), QStringLiteral("10"));
}

TEST_F(ScreenFailuresTest, AWatchWithItsOwnPlaceShowsTheErrorThere) {
  auto* p = state->get(chosen);
  QWidget owner;
  owner.setObjectName(QStringLiteral("ownPlace"));
  auto* label = new QLabel(&owner);
  QString shown;
  onProvidersChanged(
      &owner, {p}, [p, label] { showOrThrow(*p->value(), label); }, [&shown](const QString& e) { shown = e; });
  ::testing::internal::CaptureStderr();
  p->set(-1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "vellumar: ownPlace: 金额超出范围\n");
  EXPECT_EQ(shown, QStringLiteral("金额超出范围"));
}

TEST_F(ScreenFailuresTest, AScreenWithoutAnAsyncViewSaysItInAToast) {
  auto* p = state->get(chosen);
  QWidget window;
  window.resize(600, 400);
  auto* owner = new QWidget(&window);
  owner->setObjectName(QStringLiteral("plainScreen"));
  window.show();
  auto* label = new QLabel(owner);
  onProvidersChanged(owner, {p}, [p, label] { showOrThrow(*p->value(), label); });
  ::testing::internal::CaptureStderr();
  p->set(-1);
  ::testing::internal::GetCapturedStderr();
  const auto toast = visibleToastText(owner);
  ASSERT_TRUE(toast);
  EXPECT_EQ(*toast, QStringLiteral("出错了：金额超出范围"));
}

TEST_F(ScreenFailuresTest, ABuilderThatThrowsShowsTheErrorAndTheProviderKeepsItsValue) {
  auto* source = state->get(chosen);
  auto* derived = state->get(doubled);
  AsyncView view(derived, std::function<QWidget*(const int&)>([](const int& v) -> QWidget* {
                   if (v < 0) throw std::runtime_error("无法显示");
                   return new QLabel(QString::number(v));
                 }));
  view.setObjectName(QStringLiteral("builtView"));
  ::testing::internal::CaptureStderr();
  source->set(-1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "vellumar: builtView: 无法显示\n");
  auto* err = qobject_cast<QLabel*>(view.currentWidget());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), QStringLiteral("出错了：无法显示"));
  EXPECT_TRUE(derived->hasData());  // not the provider's error
  EXPECT_FALSE(state->providers().busy());

  source->set(3);
  auto* data = qobject_cast<QLabel*>(view.currentWidget());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), QStringLiteral("6"));
}

TEST_F(ScreenFailuresTest, AnythingElseConnectedToAProviderThatThrowsStaysOutOfTheProvider) {
  auto* source = state->get(chosen);
  auto* derived = state->get(doubled);
  QObject receiver;
  QObject::connect(derived, &ProviderBase::changed, &receiver, [derived] {
    if (*derived->value() < 0) throw std::runtime_error("坏的接收者");
  });
  int later = 0;
  QObject other;
  onProvidersChanged(&other, {derived}, [&later] { ++later; });

  ::testing::internal::CaptureStderr();
  source->set(-1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("vellumar: a watcher of test.doubled failed: 坏的接收者"), std::string::npos) << err;
  EXPECT_TRUE(derived->hasData());
  EXPECT_EQ(*derived->value(), -2);
  EXPECT_FALSE(state->providers().busy());
  EXPECT_EQ(later, 1);  // the registry settled as usual

  source->set(2);
  EXPECT_EQ(*derived->value(), 4);
  EXPECT_EQ(later, 2);
}

TEST_F(ScreenFailuresTest, AFailingListenerOfTheFlushNeverStopsTheNextFlush) {
  QObject receiver;
  int heard = 0;
  QObject::connect(&state->changes(), &ChangePipeline::flushed, &receiver, [&heard](const db::ChangeSet&) {
    if (++heard == 1) throw std::runtime_error("坏的监听者");
  });
  ::testing::internal::CaptureStderr();
  testing::stateDb(*state).markAllTablesChanged();
  state->flushChanges();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("坏的监听者"), std::string::npos);
  testing::stateDb(*state).markAllTablesChanged();
  state->flushChanges();
  EXPECT_EQ(heard, 2);
}

// SQLite's English never reaches the screen at any of the kit's catch points: each shows the same
// words as the providers, and standard error keeps the original for diagnosis.
TEST_F(ScreenFailuresTest, ALockedLedgerReadsInWordsAtEveryCatchPoint) {
  const auto locked = [] { throw db::SqliteError(SQLITE_BUSY, "database is locked"); };
  const QString words = QString::fromUtf8(kLedgerBusyText.data(), int(kLedgerBusyText.size()));
  struct Case {
    const char* where;
    std::function<QString()> shown;  // runs the failing code and returns what the screen shows
  };
  const std::vector<Case> cases = {
      {"a watch",
       [&] {
         auto* p = state->get(chosen);
         QWidget owner;
         QString shown;
         onProvidersChanged(&owner, {p}, [&] { locked(); }, [&shown](const QString& e) { shown = e; });
         p->set(7);
         return shown;
       }},
      {"an AsyncView's builder",
       [&] {
         auto* derived = state->get(doubled);
         AsyncView view(derived, std::function<QWidget*(const int&)>([&](const int&) -> QWidget* {
                          locked();
                          return nullptr;
                        }));
         state->get(chosen)->set(8);
         auto* err = qobject_cast<QLabel*>(view.currentWidget());
         return err ? err->text() : QString();
       }},
      {"a tab's page",
       [&] {
         QTabBar bar;
         bar.addTab(QStringLiteral("甲"));
         TabContent tabs(&bar, {{QStringLiteral("甲"), [&]() -> QWidget* {
                                   locked();
                                   return nullptr;
                                 }}});
         auto* err = qobject_cast<QLabel*>(tabs.page(0));
         return err ? err->text() : QString();
       }},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    const QString shown = c.shown();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(shown.contains(words)) << c.where << ": " << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("database is locked"))) << c.where;
    EXPECT_NE(err.find("database is locked"), std::string::npos) << c.where << ": " << err;
  }
}

}  // namespace
}  // namespace vellumar

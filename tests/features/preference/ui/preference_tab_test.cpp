// The profile form's autosave with a timer the test moves, and the tab over a real ledger.
#include "features/preference/ui/preference_tab.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

#include "features/account/ui/account_ui_fixture.h"
#include "features/preference/data/preference_repository.h"
#include "features/preference/providers/preference_providers.h"
#include "shared/widgets/feedback.h"
#include "support/manual_timer.h"
#include "support/ui_helpers.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using namespace std::chrono_literals;
using testing::AccountUiTest;
using testing::ManualTimer;

// The fixture gives PreferenceForm a save callback that counts calls. The callback throws while
// `failing` is set and otherwise writes to the real state database. A ManualTimer stands in as the
// autosave timer, so each test moves time by hand through clockHand.
class PreferenceFormTest : public AccountUiTest {
 protected:
  void SetUp() override {
    AccountUiTest::SetUp();
    window = std::make_unique<QWidget>();
    window->resize(1000, 800);
  }
  void TearDown() override {
    window.reset();
    AccountUiTest::TearDown();
  }
  // The form is created with `window` as its Qt parent, so it is deleted with the window unless a
  // test deletes it first. clockHand stays a raw pointer after the timer moves into the form.
  PreferenceForm* makeForm(const Preference& start = {}) {
    auto timer = std::make_unique<ManualTimer>();
    clockHand = timer.get();
    form = new PreferenceForm(
        start,
        [this](const Preference& p) {
          ++saves;
          // The exception text reappears in the failure toast.
          if (failing) throw std::runtime_error("磁盘已满");
          PreferenceRepository(testing::stateDb(*state)).save(p);
        },
        std::move(timer), window.get());
    form->resize(1000, 800);
    return form;
  }
  Preference storedProfile() { return PreferenceRepository(testing::stateDb(*state)).load(); }
  void type(QLineEdit* e, const QString& text) {
    testing::typeKeys(e, text);
  }

  std::unique_ptr<QWidget> window;
  PreferenceForm* form = nullptr;
  ManualTimer* clockHand = nullptr;
  int saves = 0;
  bool failing = false;
};

// The income field is in 万, so "1.5" is saved as 15000 yuan. The save fires at exactly 500 ms
// after the last keystroke, not at 499 ms.
TEST_F(PreferenceFormTest, IncomeInWanIsSavedHalfASecondLater) {
  makeForm();
  type(form->monthlyIncomeEdit(), QStringLiteral("1.5"));
  clockHand->advance(499ms);
  EXPECT_EQ(saves, 0);
  clockHand->advance(1ms);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(storedProfile().monthlyIncomeYuan, std::optional<int64_t>(15000));
  EXPECT_FALSE(form->dirty());
}

// Each keystroke restarts the 500 ms delay. Four keys 300 ms apart never let it fire; 200 ms after
// the last key the total reaches 500 ms and one save runs. "2000" 万 is 20000000 yuan, and no
// second save is pending afterwards.
TEST_F(PreferenceFormTest, KeystrokesWithinTheDelayGiveOneSave) {
  makeForm();
  for (const char* key : {"2", "0", "0", "0"}) {
    type(form->annualSpendEdit(), QString::fromLatin1(key));
    clockHand->advance(300ms);
  }
  EXPECT_EQ(saves, 0);
  clockHand->advance(200ms);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(storedProfile().annualSpendYuan, std::optional<int64_t>(20000000));
  clockHand->advance(1000ms);
  EXPECT_EQ(saves, 1);
}

// A stored 20000 yuan shows as "2" in 万. Text with a unit suffix and a negative number both store
// nullopt, while the field keeps what was typed. The dependents count must be a whole number, so
// "2.5" also stores nullopt.
TEST_F(PreferenceFormTest, UnreadableAmountsStoreNothingAndKeepTheText) {
  Preference start;
  start.monthlyIncomeYuan = 20000;
  start.dependents = 3;
  makeForm(start);
  EXPECT_EQ(form->monthlyIncomeEdit()->text(), QStringLiteral("2"));
  for (const QString& bad : {QStringLiteral("1.5万"), QStringLiteral("-1")}) {
    form->monthlyIncomeEdit()->clear();
    type(form->monthlyIncomeEdit(), bad);
    clockHand->advance(500ms);
    EXPECT_EQ(storedProfile().monthlyIncomeYuan, std::nullopt) << bad.toStdString();
    EXPECT_EQ(form->monthlyIncomeEdit()->text(), bad);
  }
  form->dependentsEdit()->clear();
  type(form->dependentsEdit(), QStringLiteral("2.5"));
  clockHand->advance(500ms);
  EXPECT_EQ(storedProfile().dependents, std::nullopt);
}

// Destroying the form runs the pending save at once instead of dropping it.
TEST_F(PreferenceFormTest, ClosingWithinTheDelayStillSaves) {
  makeForm();
  type(form->quickCashEdit(), QStringLiteral("3"));
  EXPECT_EQ(saves, 0);
  delete form;
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(storedProfile().quickCashYuan, std::optional<int64_t>(30000));
}

// A failing save shows a toast with the exception's text and leaves the form dirty. The next edit
// tries again: "5" is appended to "2", giving "25", which is 250000 yuan. That second attempt also
// fails. The chip click then schedules a save, and once the store works it carries both the
// earlier income and the risk level.
TEST_F(PreferenceFormTest, FailingStoreToastsOncePerAttemptAndKeepsEdits) {
  window->show();
  makeForm();
  failing = true;
  type(form->monthlyIncomeEdit(), QStringLiteral("2"));
  clockHand->advance(500ms);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(visibleToastText(form), std::optional<QString>(QStringLiteral("理财偏好自动保存失败：磁盘已满")));
  EXPECT_TRUE(form->dirty());
  EXPECT_FALSE(clockHand->active());  // no retry on its own
  clockHand->advance(5000ms);
  EXPECT_EQ(saves, 1);

  type(form->monthlyIncomeEdit(), QStringLiteral("5"));
  clockHand->advance(500ms);
  EXPECT_EQ(saves, 2);
  EXPECT_EQ(form->monthlyIncomeEdit()->text(), QStringLiteral("25"));

  failing = false;
  QTest::mouseClick(form->chip("riskLevel", QStringLiteral("R3 平衡型")), Qt::LeftButton);
  clockHand->advance(500ms);
  EXPECT_EQ(saves, 3);
  EXPECT_EQ(storedProfile().monthlyIncomeYuan, std::optional<int64_t>(250000));
  EXPECT_EQ(storedProfile().riskLevel, std::optional<std::string>("R3 平衡型"));
}

// Clicking a checked chip unchecks it, and the cleared single choice is encoded as JSON null.
// preferred and avoided are separate lists, so both may hold the same item.
TEST_F(PreferenceFormTest, ChipsSelectClearAndMultiSelect) {
  makeForm();
  auto* r3 = form->chip("riskLevel", QStringLiteral("R3 平衡型"));
  ASSERT_TRUE(r3);
  QTest::mouseClick(r3, Qt::LeftButton);
  EXPECT_TRUE(r3->isChecked());
  QTest::mouseClick(r3, Qt::LeftButton);
  EXPECT_FALSE(r3->isChecked());
  clockHand->advance(500ms);
  EXPECT_EQ(saves, 1);
  EXPECT_NE(PreferenceRepository(testing::stateDb(*state)).load().encode().find(R"("riskLevel":null)"), std::string::npos);

  QTest::mouseClick(form->chip("emergencyMonths", QStringLiteral("6 个月")), Qt::LeftButton);
  QTest::mouseClick(form->chip("preferred", QStringLiteral("个股")), Qt::LeftButton);
  QTest::mouseClick(form->chip("avoided", QStringLiteral("个股")), Qt::LeftButton);
  clockHand->advance(500ms);
  const Preference p = storedProfile();
  EXPECT_EQ(p.emergencyMonths, std::optional<int64_t>(6));
  EXPECT_EQ(p.preferred, std::vector<std::string>{"个股"});
  EXPECT_EQ(p.avoided, std::vector<std::string>{"个股"});
}

// A stored answer that matches no chip checks nothing. Saving an unrelated edit keeps that answer
// as it was.
TEST_F(PreferenceFormTest, UnknownStoredAnswerSelectsNothingAndStays) {
  Preference start;
  start.riskLevel = "旧的答案";
  makeForm(start);
  for (QPushButton* b : form->findChild<QWidget*>(QStringLiteral("riskLevelChoices"))->findChildren<QPushButton*>())
    EXPECT_FALSE(b->isChecked());
  type(form->dependentsEdit(), QStringLiteral("2"));
  clockHand->advance(500ms);
  EXPECT_EQ(storedProfile().riskLevel, std::optional<std::string>("旧的答案"));
  EXPECT_EQ(storedProfile().dependents, std::optional<int64_t>(2));
}

// The tab builds the form from the stored profile once. Later stored changes keep the same form
// object and do not refresh its fields. An unreadable answers_json replaces the form with the
// "preferenceError" label. flushChanges delivers the pending change notifications before each
// check.
TEST_F(PreferenceFormTest, TabShowsTheFormOnceAndErrorsForAnUnreadableProfile) {
  Preference start;
  start.monthlyIncomeYuan = 10000;
  PreferenceRepository(testing::stateDb(*state)).save(start);
  PreferenceTab tab(*state);
  state->flushChanges();
  ASSERT_TRUE(tab.form());
  PreferenceForm* first = tab.form();
  EXPECT_EQ(first->monthlyIncomeEdit()->text(), QStringLiteral("1"));
  // A stored change reaches the tab but not the form's own copy.
  start.monthlyIncomeYuan = 90000;
  PreferenceRepository(testing::stateDb(*state)).save(start);
  state->flushChanges();
  EXPECT_EQ(tab.form(), first);
  EXPECT_EQ(first->monthlyIncomeEdit()->text(), QStringLiteral("1"));

  testing::stateDb(*state).exec("UPDATE preference_profiles SET answers_json = 'not json'");
  state->flushChanges();
  EXPECT_FALSE(tab.form());
  auto* error = tab.findChild<QLabel*>(QStringLiteral("preferenceError"));
  EXPECT_TRUE(error->text().startsWith(QStringLiteral("出错了：")));
  EXPECT_EQ(tab.currentWidget(), error);
}

}  // namespace
}  // namespace vellumar

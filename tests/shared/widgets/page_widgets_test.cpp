#include <gtest/gtest.h>

#include "support/qt_print.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>
#include <vector>

#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/card_list.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/lazy_list.h"
#include "shared/widgets/money_field.h"
#include "shared/widgets/month_switcher.h"
#include "shared/widgets/page_frame.h"
#include "shared/widgets/shown_page_stack.h"
#include "shared/widgets/stat_tile.h"
#include "shared/widgets/tab_content.h"
#include "support/test_env.h"
#include <QTest>

namespace vellumar {
namespace {

// The field refuses only what reads as no amount, or one past the bound; zero and negatives are
// the form's to judge.
TEST(MoneyFieldTest, ParseErrors) {
  struct Case {
    const char* text;
    std::optional<QString> error;
  };
  const std::vector<Case> cases = {
      {"", QStringLiteral("请输入有效金额")},
      {"abc", QStringLiteral("请输入有效金额")},
      {"0", std::nullopt},
      {"0.004", std::nullopt},
      {"-5", std::nullopt},
      {"1,234.5", std::nullopt},
      {"10000000000000000.01", QStringLiteral("金额超出范围")},
  };
  for (const auto& c : cases) EXPECT_EQ(moneyParseError(QString::fromUtf8(c.text)), c.error) << c.text;
}

TEST(MoneyFieldTest, EnterCallsTheHandlerAndValidateShowsTheMessage) {
  int submitted = 0;
  MoneyFieldOptions options;
  options.onSubmit = [&] { ++submitted; };
  options.suffix = QStringLiteral("USD");
  MoneyField field(QStringLiteral("金额"), options);
  field.show();
  field.setText(QStringLiteral("abc"));
  EXPECT_FALSE(field.validate());
  EXPECT_EQ(field.errorText().value_or(""), QStringLiteral("请输入有效金额"));
  QTest::keyClick(field.edit(), Qt::Key_Return);
  EXPECT_EQ(submitted, 1);
}

// The form's rule speaks once the text reads as an amount; its message follows each edit.
TEST(MoneyFieldTest, TheFormRuleComesAfterTheParseError) {
  MoneyField field(QStringLiteral("金额"));
  field.setFormRule([&field]() -> std::optional<QString> {
    if (field.text() == QStringLiteral("0")) return QStringLiteral("表单的规则");
    return std::nullopt;
  });
  field.show();
  field.setText(QStringLiteral("x"));
  EXPECT_FALSE(field.validate());
  EXPECT_EQ(field.errorText().value_or(""), QStringLiteral("请输入有效金额"));
  field.setText(QStringLiteral("0"));
  EXPECT_FALSE(field.validate());
  EXPECT_EQ(field.errorText().value_or(""), QStringLiteral("表单的规则"));
  QTest::keyClicks(field.edit(), QStringLiteral("1"));  // "01"
  EXPECT_FALSE(field.errorText());
}

TEST(MonthSwitcherTest, ButtonsMoveByOneMonth) {
  testing::ScopedTz tz("Asia/Shanghai");
  std::vector<DateTime> got;
  MonthSwitcher sw(DateTime::local(2024, 1, 1), [&](const DateTime& d) { got.push_back(d); });
  EXPECT_EQ(sw.monthButton()->text(), QStringLiteral("2024-01"));
  EXPECT_EQ(sw.previousButton()->toolTip(), QStringLiteral("上个月"));
  EXPECT_EQ(sw.nextButton()->toolTip(), QStringLiteral("下个月"));
  sw.previousButton()->click();
  sw.nextButton()->click();
  clock::ScopedFixedClock fixed(DateTime::local(2025, 6, 15, 10));
  sw.monthButton()->click();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(monthKey(got[0]), "2023-12");
  EXPECT_EQ(monthKey(got[1]), "2024-02");
  EXPECT_EQ(got[2], DateTime::local(2025, 6, 1));
}

TEST(AsyncViewTest, LoadingErrorAndData) {
  Provider<int> provider;
  AsyncView view(&provider, std::function<QWidget*(const int&)>([](const int& v) {
                   return new QLabel(QString::number(v));
                 }));
  EXPECT_EQ(view.currentWidget()->findChild<QWidget*>(QStringLiteral("busyIndicator")) != nullptr, true);
  provider.fail(QStringLiteral("坏了"));
  auto* err = qobject_cast<QLabel*>(view.currentWidget());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), QStringLiteral("出错了：坏了"));
  provider.set(42);
  auto* data = qobject_cast<QLabel*>(view.currentWidget());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), QStringLiteral("42"));
}

TEST(TabContentTest, FollowsTheControllerAndKeepsPages) {
  QTabBar bar;
  bar.addTab("一");
  bar.addTab("二");
  auto* a = new QLabel("a");
  auto* b = new QLabel("b");
  TabContent content({a, b}, &bar);
  EXPECT_EQ(content.currentWidget(), a);
  bar.setCurrentIndex(1);
  EXPECT_EQ(content.currentWidget(), b);
  EXPECT_EQ(content.count(), 2);
}

// Pages made only when first shown or asked for: the one shown at the start, then each one when
// the bar first moves to it, once; a page that fails to be made shows its error in its place.
TEST(TabContentTest, MakesEachPageWhenFirstShownOrAskedForAndOnlyOnce) {
  QTabBar bar;
  for (const char* label : {"一", "二", "三", "四"}) bar.addTab(label);
  bar.setCurrentIndex(1);
  std::vector<int> made;
  auto label = [&made](int i) {
    return [&made, i]() -> QWidget* {
      made.push_back(i);
      auto* l = new QLabel(QString::number(i));
      l->setObjectName(QStringLiteral("page%1").arg(i));
      return l;
    };
  };
  QWidget host;
  auto* content = new TabContent(&bar,
                                 {{"一", label(0)},
                                  {"二", label(1)},
                                  {"三", [&made]() -> QWidget* {
                                     made.push_back(2);
                                     throw std::runtime_error("坏了");
                                   }},
                                  {"四", label(3)}},
                                 &host);
  host.show();
  EXPECT_EQ(made, std::vector<int>{1});
  EXPECT_EQ(content->count(), 4);
  EXPECT_EQ(content->currentWidget()->objectName(), QStringLiteral("page1"));
  EXPECT_EQ(host.findChild<QLabel*>(QStringLiteral("page0")), nullptr);

  bar.setCurrentIndex(0);
  EXPECT_EQ(made, (std::vector<int>{1, 0}));
  EXPECT_EQ(content->currentWidget()->objectName(), QStringLiteral("page0"));
  EXPECT_TRUE(content->currentWidget()->isVisible());

  // Asked for while another is shown: made where it belongs, the shown page stays.
  QWidget* fourth = content->page(3);
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(fourth->objectName(), QStringLiteral("page3"));
  EXPECT_EQ(content->indexOf(fourth), 3);
  EXPECT_EQ(content->currentIndex(), 0);
  EXPECT_EQ(content->currentWidget()->objectName(), QStringLiteral("page0"));
  EXPECT_FALSE(fourth->isVisible());

  bar.setCurrentIndex(2);
  auto* error = qobject_cast<QLabel*>(content->currentWidget());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text(), QStringLiteral("出错了：坏了"));
  bar.setCurrentIndex(3);
  EXPECT_EQ(content->currentWidget(), fourth);
  bar.setCurrentIndex(1);
  bar.setCurrentIndex(2);
  bar.setCurrentIndex(0);
  EXPECT_EQ(made, (std::vector<int>{1, 0, 3, 2}));
  EXPECT_EQ(content->count(), 4);
  EXPECT_EQ(content->page(4), nullptr);
  EXPECT_EQ(content->page(-1), nullptr);
}

// Once the content is on screen, the pages not made yet are made hidden in later turns of the
// event loop, in order, and the one shown stays; content that is not shown makes nothing.
TEST(TabContentTest, MakesTheOtherPagesHiddenInLaterTurnsOnceShown) {
  QTabBar bar;
  for (const char* label : {"一", "二", "三"}) bar.addTab(label);
  bar.setCurrentIndex(1);
  std::vector<int> made;
  std::vector<TabContent::Page> pages;
  for (int i = 0; i < 3; ++i)
    pages.push_back({QString::number(i), [&made, i]() -> QWidget* {
                       made.push_back(i);
                       return new QLabel(QString::number(i));
                     }});
  QWidget host;
  auto* content = new TabContent(&bar, pages, &host);
  QWidget* shown = content->currentWidget();
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(made, std::vector<int>{1}) << "nothing more while not on screen";

  host.show();
  EXPECT_EQ(made, std::vector<int>{1}) << "not in the turn that shows it";
  for (int i = 0; i < 20 && made.size() < 3; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(made, (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(content->currentWidget(), shown);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_FALSE(content->widget(0)->isVisible());
  EXPECT_FALSE(content->widget(2)->isVisible());
  EXPECT_TRUE(content->isMade(0) && content->isMade(2));

  // Hidden again before its turns (a page left): it makes nothing more until shown again.
  made.clear();
  QWidget other;
  auto* left = new TabContent(&bar, pages, &other);
  other.show();
  other.hide();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(made, std::vector<int>{1});
  other.show();
  for (int i = 0; i < 20 && made.size() < 3; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(made, (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(left->count(), 3);
}

// A label of wrapped text that counts how often a layout asks its height for a width.
class CountedLabel : public QLabel {
 public:
  explicit CountedLabel(const QString& text) : QLabel(text) { setWordWrap(true); }
  int heightForWidth(int width) const override {
    ++asked;
    return QLabel::heightForWidth(width);
  }
  mutable int asked = 0;
};

// A stack of pages has the size of the page it shows: at a new width a hidden page is never asked
// its height (a window's resize measured every tab of a page), and in a scrolling page a short
// tab scrolls no further than itself, however long a hidden one is. The stack stands in a page's
// column under a title, as the window's stacks do: a column asks its items' least height at a
// width through their layouts, past the widget's own answers.
TEST(ShownPageStackTest, ItsSizeIsThePageShownsAndAHiddenPageIsNeverMeasured) {
  QScrollArea area;
  area.setWidgetResizable(true);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->addWidget(new QLabel(QStringLiteral("标题")));
  auto* stack = new ShownPageStack;
  column->addWidget(stack);
  auto* shortPage = new CountedLabel(QStringLiteral("短的一页"));
  auto* longPage = new CountedLabel(QStringLiteral("很长的一页，").repeated(400));
  stack->addWidget(shortPage);
  stack->addWidget(longPage);
  area.setWidget(page);
  area.resize(400, 300);
  area.show();
  QApplication::processEvents();
  const auto settled = [] {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  };
  settled();
  EXPECT_EQ(area.verticalScrollBar()->maximum(), 0) << "the short page fits";
  longPage->asked = 0;
  area.resize(600, 300);
  settled();
  EXPECT_EQ(longPage->asked, 0) << "the hidden page was measured at the new width";

  stack->setCurrentIndex(1);
  settled();
  EXPECT_GT(area.verticalScrollBar()->maximum(), 0) << "the long page scrolls";
  EXPECT_EQ(stack->height(), longPage->heightForWidth(stack->width()));
  shortPage->asked = 0;
  area.resize(500, 300);
  settled();
  EXPECT_EQ(shortPage->asked, 0);

  stack->setCurrentIndex(0);
  settled();
  EXPECT_EQ(area.verticalScrollBar()->maximum(), 0) << "back on the short page, nothing to scroll";
}

TEST(PageFrameTest, TitleActionsAndBody) {
  auto* action = new QPushButton("记一笔");
  auto* body = new QLabel("body");
  PageFrame frame("流水", {action}, nullptr, body);
  EXPECT_EQ(frame.findChild<QLabel*>(QStringLiteral("pageTitle"))->text(), QStringLiteral("流水"));
  EXPECT_EQ(action->parentWidget(), &frame);
  EXPECT_EQ(frame.body(), body);
}

TEST(StatTileTest, ShowsTheValue) {
  StatTile tile("本月收入", "1,234.00", QColor(0xE5, 0x48, 0x4D), "较上月 +3%");
  EXPECT_EQ(tile.valueText(), QStringLiteral("1,234.00"));
}

}  // namespace
}  // namespace vellumar

#include "core/money/money.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/tx_amount_text.h"

namespace vellumar {
namespace {

TEST(TxAmountTextTest, SignCurrencyAndColour) {
  privacyModeOn = false;
  TxAmountText income(TxType::income, 1234, "CNY");
  EXPECT_EQ(income.text(), QStringLiteral("+12.34"));
  EXPECT_EQ(income.color(), QColor(0xE5, 0x48, 0x4D));
  TxAmountText transfer(TxType::transfer, 1000, "USD");
  EXPECT_EQ(transfer.text(), QString::fromStdString(Money::currencySymbol("USD") + " 10.00"));
  EXPECT_EQ(transfer.color(), currentTheme().scheme.onSurfaceVariant);
  TxAmountText expense(TxType::expense, 123456789, "CNY");
  EXPECT_EQ(expense.text(), QStringLiteral("-1,234,567.89"));
  EXPECT_EQ(expense.color(), QColor(0x30, 0xA4, 0x6C));
  privacyModeOn = true;
  EXPECT_EQ(txAmountText(TxType::expense, 500, "CNY"), QStringLiteral("-***"));
  privacyModeOn = false;
}


// A list of numbers shown as labels, the way a list screen shows its rows.
QLabel* numberCard(const int& n) {
  auto* card = new QLabel(QString::number(n));
  card->setObjectName(QStringLiteral("card"));
  card->setMinimumHeight(60);
  return card;
}

QStringList shownCards(const CardList& list) {
  QStringList out;
  if (list.currentWidget() != list.scroll() || !list.column()) return out;
  for (auto* card : list.column()->findChildren<QLabel*>(QStringLiteral("card"))) out << card->text();
  return out;
}

TEST(CardListTest, LoadingErrorEmptyAndRowsFollowTheProvider) {
  Provider<std::vector<int>> rows;
  CardList list;
  list.setEmptyHint(QStringLiteral("还没有数字"), QStringLiteral("inbox"), QStringLiteral("noNumbers"));
  auto show = [&] { list.showList(&rows, numberCard); };
  QObject::connect(&rows, &ProviderBase::changed, &list, show);
  show();
  EXPECT_NE(list.currentWidget()->findChild<QWidget*>(QStringLiteral("busyIndicator")), nullptr);

  rows.fail(QStringLiteral("坏了"));
  auto* err = qobject_cast<QLabel*>(list.currentWidget());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), QStringLiteral("出错了：坏了"));

  rows.set({});
  EXPECT_TRUE(list.showsEmptyHint());
  ASSERT_NE(list.column()->findChild<EmptyHint*>(QStringLiteral("noNumbers")), nullptr);
  EXPECT_EQ(list.column()->findChild<EmptyHint*>(QStringLiteral("noNumbers"))->text(), QStringLiteral("还没有数字"));
  EXPECT_TRUE(shownCards(list).isEmpty());

  rows.set({3, 1, 2});
  EXPECT_FALSE(list.showsEmptyHint());
  EXPECT_EQ(shownCards(list), QStringList({"3", "1", "2"}));
  // Back to empty: the former cards are gone from the list at once, not only later.
  rows.set({});
  EXPECT_TRUE(list.showsEmptyHint());
  EXPECT_TRUE(list.findChildren<QLabel*>(QStringLiteral("card")).isEmpty());
}

TEST(CardListTest, AListWithoutAnEmptyTextShowsNothingForNoRows) {
  CardList list;
  list.showRows(std::vector<int>{}, numberCard);
  EXPECT_EQ(list.currentWidget(), list.scroll());
  EXPECT_FALSE(list.showsEmptyHint());
  EXPECT_EQ(list.column()->findChild<EmptyHint*>(), nullptr);
}

TEST(CardListTest, ACardMakerThatThrowsShowsTheErrorAndTheNextRowsBuildAgain) {
  CardList list;
  list.showRows(std::vector<int>{1, -1}, [](const int& n) -> QWidget* {
    if (n < 0) throw std::runtime_error("负数不能显示");
    return numberCard(n);
  });
  auto* err = qobject_cast<QLabel*>(list.currentWidget());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), QStringLiteral("出错了：负数不能显示"));
  // Nothing of the half-built column is left behind.
  EXPECT_TRUE(list.findChildren<QLabel*>(QStringLiteral("card")).isEmpty());
  list.showRows(std::vector<int>{4}, numberCard);
  EXPECT_EQ(shownCards(list), QStringList({"4"}));
}

TEST(CardListTest, ARebuildKeepsTheReadingPositionAndTheLeadComesFirst) {
  CardList list;
  list.resize(300, 200);
  list.show();
  std::vector<int> many(40);
  for (int i = 0; i < 40; ++i) many[std::size_t(i)] = i;
  list.showRows(many, numberCard);
  QCoreApplication::processEvents();
  list.scroll()->verticalScrollBar()->setValue(500);
  auto* lead = new QPushButton(QStringLiteral("添加"));
  lead->setObjectName(QStringLiteral("lead"));
  list.showRows(many, numberCard, lead);
  QCoreApplication::processEvents();
  EXPECT_EQ(list.scroll()->verticalScrollBar()->value(), 500);
  auto* col = static_cast<QVBoxLayout*>(list.column()->layout());
  EXPECT_EQ(col->itemAt(0)->widget(), lead);
  // Fewer rows: the position is clamped to the shorter content.
  list.showRows(std::vector<int>{1, 2}, numberCard);
  QCoreApplication::processEvents();
  EXPECT_EQ(list.scroll()->verticalScrollBar()->value(), 0);
}


// A window grown taller (as far as its screen, maximized) shows the rows that come into view from
// rows built a turn after the list was shown, hidden: the resize itself builds and styles none.
TEST(LazyListTest, GrowingTheWindowShowsRowsBuiltBefore) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* list = new LazyList;
  layout->addWidget(list);
  int builds = 0;
  list->setItems(
      200, [](int) { return 30; },
      [&builds](int i) {
        ++builds;
        auto* row = new QLabel(QStringLiteral("第 %1 行").arg(i));
        row->setObjectName(QStringLiteral("row"));
        return row;
      });
  window.resize(400, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_EQ(list->builtIndices().back(), 6) << "rows 0 to 6 in a view of 200";
  const int before = builds;
  const int tall = window.screen()->availableGeometry().height();
  ASSERT_GT(tall, 400);

  window.resize(400, tall);
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  ASSERT_EQ(list->viewport()->height(), tall);
  EXPECT_EQ(builds, before) << "no row built in the resize";
  // Every row in view is shown, in its place, with its own text.
  const auto shown = list->builtIndices();
  ASSERT_EQ(shown.size(), std::size_t((tall + 29) / 30));
  for (int i : shown) {
    auto* row = qobject_cast<QLabel*>(list->widgetAt(i));
    ASSERT_NE(row, nullptr) << i;
    EXPECT_TRUE(row->isVisible()) << i;
    EXPECT_EQ(row->geometry(), QRect(0, 30 * i, list->viewport()->width(), 30)) << i;
    EXPECT_EQ(row->text(), QStringLiteral("第 %1 行").arg(i));
  }
  // Scrolled on, the rows that come into view are built then, and those above go.
  list->verticalScrollBar()->setValue(3000);
  QApplication::processEvents();
  EXPECT_EQ(list->builtIndices().front(), 100);
  EXPECT_EQ(qobject_cast<QLabel*>(list->widgetAt(100))->text(), QStringLiteral("第 100 行"));
  EXPECT_EQ(list->widgetAt(0), nullptr);
}

}  // namespace
}  // namespace vellumar

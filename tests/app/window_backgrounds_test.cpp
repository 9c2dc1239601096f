// A window grown to a new size paints every pixel again; each background filled under another
// one that covers it is a whole pass over memory for nothing (the more so at a full screen). Only
// what shows a colour of its own fills it: the window its background, a card its card. Measured as
// Qt paints a widget's background (its own fill and its style's, over the part of it no opaque
// child covers), on 报表, 流水 and a long reply, in both themes.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QStyleOption>
#include <QTest>

#include <string>
#include <vector>

#include "app/ledger_app.h"
#include "app/shell/app_shell.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/account/data/account_repository.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/providers/advisor_providers.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/transaction/data/transaction_repository.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/markdown_view.h"
#include "support/ledger_fixture.h"
#include "support/state_database.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

QString describe(const QWidget* w) {
  QString name = QString::fromLatin1(w->metaObject()->className());
  if (!w->objectName().isEmpty()) name += QLatin1Char('#') + w->objectName();
  if (const QVariant role = w->property("role"); role.isValid()) name += QStringLiteral("[role=%1]").arg(role.toString());
  return name;
}

// The pixels of `w` its background paint covers, as Qt draws a widget: the window's own fill (or
// what its own paint covers, where it paints its background itself), the fill of a widget that
// fills itself with a colour that shows, and what its style draws as its background; over the part
// of it that is in view and under no opaque child. Null where none.
QRegion backgroundOf(QWidget* w) {
  if (w->testAttribute(Qt::WA_NoSystemBackground)) return {};
  const QRegion shown = w->visibleRegion();
  if (shown.isEmpty()) return {};
  QImage mask(w->size(), QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  {
    QPainter p(&mask);
    if (w->isWindow() && w->testAttribute(Qt::WA_OpaquePaintEvent)) {
      // A window that paints its background itself: what its own paint of all of it covers.
      p.end();
      w->render(&mask, QPoint(), QRegion(), {});
    } else if (w->isWindow() || w->testAttribute(Qt::WA_OpaquePaintEvent)) {
      p.fillRect(mask.rect(), Qt::black);
    } else {
      if (w->autoFillBackground() && w->palette().brush(w->backgroundRole()).color().alpha() > 0)
        p.fillRect(mask.rect(), Qt::black);
      if (w->testAttribute(Qt::WA_StyledBackground)) {
        QStyleOption opt;
        opt.initFrom(w);
        opt.rect = w->rect();
        w->style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, w);
      }
    }
  }
  // Rows of runs of painted pixels, kept to what is in view.
  QRegion painted;
  for (int y = 0; y < mask.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    for (int x = 0; x < mask.width();) {
      if (qAlpha(line[x]) == 0) {
        ++x;
        continue;
      }
      const int from = x;
      while (x < mask.width() && qAlpha(line[x]) > 0) ++x;
      painted += QRect(from, y, x - from, 1);
    }
  }
  return painted & shown;
}

struct Layers {
  double underOthers = 0;   // share of the window's pixels it fills itself under another's fill
  double filledMore = 0;    // filled by three backgrounds or more
  double unfilled = 0;      // filled by none: whatever the memory held before would show
  std::string listed;       // every background, its share and how deep it lies
};

// How many backgrounds each pixel of the window is filled by, as one paint of it all does.
Layers layersOf(QWidget* window) {
  std::vector<QWidget*> all{window};
  for (QWidget* w : window->findChildren<QWidget*>())
    if (w->isVisible() && w->window() == window) all.push_back(w);
  QImage depth(window->size(), QImage::Format_Grayscale8);
  depth.fill(0);
  Layers out;
  QRegion windowOwn, others;
  const double area = double(window->width()) * window->height();
  for (QWidget* w : all) {
    const QRegion own = backgroundOf(w).translated(w->mapTo(window, QPoint(0, 0)));
    if (own.isEmpty()) continue;
    (w == window ? windowOwn : others) += own;
    qint64 pixels = 0;
    for (const QRect& r : own & QRegion(depth.rect()))
      for (int y = r.top(); y <= r.bottom(); ++y) {
        uchar* line = depth.scanLine(y);
        for (int x = r.left(); x <= r.right(); ++x) {
          ++line[x];
          ++pixels;
        }
      }
    out.listed += "  " + describe(w).toStdString() + " " + std::to_string(int(100.0 * pixels / area)) + "%\n";
  }
  for (int y = 0; y < depth.height(); ++y) {
    const uchar* line = depth.constScanLine(y);
    for (int x = 0; x < depth.width(); ++x) {
      if (line[x] > 2) out.filledMore += 1;
      if (line[x] == 0) out.unfilled += 1;
    }
  }
  for (const QRect& r : windowOwn & others) out.underOthers += double(r.width()) * r.height();
  out.underOthers /= area;
  out.filledMore /= area;
  out.unfilled /= area;
  return out;
}

class WindowBackgroundsTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    LedgerApp::applyTheme(*qApp, GetParam());
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    AppDatabase& db = testing::stateDb(*state);
    const int64_t ledger = state->get(currentLedgerProvider)->value()->id;
    const int64_t card = AccountRepository(db).add(ledger, testing::accountDraft("招行卡", AccountKind::cash, 1000000));
    testing::addLunches(db, ledger, card, 60, 8);
    std::string reply = "| 月份 | 收入 | 支出 |\n|---|---|---|\n";
    for (int i = 0; i < 300; ++i) reply += "| " + std::to_string(i) + " | 1,000.00 | 800.00 |\n";
    for (int i = 0; i < 100; ++i) reply += "\n第 " + std::to_string(i) + " 段：先建立应急金，再考虑长期投资。\n";
    session = AdviceRepository(db).createStandalone(ledger, "m", reply, std::string("长回复"));
    app = std::make_unique<LedgerApp>(*state);
    app->window()->shell()->setRunStartupTasks(false);
    app->window()->resize(1600, 900);
    app->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    LedgerApp::applyTheme(*qApp, false);
    app.reset();
    state.reset();
  }

  // The window fills what nothing else covers: not under the rail, nor under a card (but for its
  // round corners, which show the window's colour; a dozen small cards add up to about 2%). A
  // scroll area's content shows what it lies on.
  // A bubble on a card lies two deep, nothing deeper.
  void expectEachPixelFilledOnce(const char* where) {
    QApplication::processEvents();
    const Layers layers = layersOf(app->window());
    EXPECT_LT(layers.underOthers, 0.03) << where << ": the window fills " << 100 * layers.underOthers
                                        << "% of itself under other backgrounds:\n" << layers.listed;
    EXPECT_EQ(layers.unfilled, 0.0) << where << ": " << 100 * layers.unfilled << "% of the window is filled by no background:\n"
                                    << layers.listed;
    EXPECT_EQ(layers.filledMore, 0.0) << where << ": backgrounds stacked three deep over " << 100 * layers.filledMore
                                      << "% of the window:\n" << layers.listed;
  }

  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<LedgerApp> app;
  int64_t session = 0;
};

TEST_P(WindowBackgroundsTest, OnlyWhatShowsAColourOfItsOwnFillsIt) {
  for (const char* where : {"/reports", "/transactions"}) {
    app->router().go(QString::fromLatin1(where));
    QTest::qWait(300);
    expectEachPixelFilledOnce(where);
  }
  app->router().go(QStringLiteral("/advisor"));
  QTest::qWait(100);
  openAdviceSession(*state, session);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (MarkdownView* v : app->window()->findChildren<MarkdownView*>())
      if (v->isVisible() && v->source().size() > 5000 && !v->importing()) return true;
    return false;
  }, 10000));
  QTest::qWait(100);
  expectEachPixelFilledOnce("a long reply");

  // A dialog is the window's child, but its cards lie in a window of their own: the window still
  // fills everything of its own they would cover, were they in it.
  QDialog dialog(app->window());
  auto* card = new QFrame(&dialog);
  card->setProperty("role", "card");
  card->setGeometry(0, 0, 500, 400);
  dialog.resize(500, 400);
  dialog.move(app->window()->mapToGlobal(QPoint(200, 100)));
  dialog.show();
  QTest::qWait(50);
  expectEachPixelFilledOnce("under a dialog with a card");
}

INSTANTIATE_TEST_SUITE_P(Themes, WindowBackgroundsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace
}  // namespace vellumar

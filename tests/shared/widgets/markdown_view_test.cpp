// The reply view lays any reply in by bounded parts, whatever its shape, and shows the same text
// whether it came whole (a stored reply) or grew fragment by fragment (a streaming one).
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTest>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextTable>
#include <QTextBrowser>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "shared/widgets/markdown_view.h"
#include "support/markdown_view_host.h"

namespace vellumar {
namespace {

struct Shape {
  const char* name;
  QString text;
};

// The shapes a model writes at length: one paragraph without a line break, a long table, a code
// block, many short lines, and paragraphs between blank lines.
std::vector<Shape> shapes() {
  QString paragraph;
  for (int i = 0; paragraph.size() < 120000; ++i) paragraph += QStringLiteral("第%1句话没有换行，一直写下去。").arg(i);
  QString table = QStringLiteral("| 月份 | 收入 | 支出 |\n|---|---:|:---:|\n");
  for (int i = 0; i < 1000; ++i) table += QStringLiteral("| %1 | %2 | %3 |\n").arg(i).arg(i * 3).arg(i * 7);
  QString code = QStringLiteral("前言\n\n```python\n");
  for (int i = 0; i < 1500; ++i) code += QStringLiteral("x_%1 = compute(%1)  # 第 %1 行\n").arg(i);
  code += QStringLiteral("```\n\n后记");
  QString lines;
  for (int i = 0; i < 4000; ++i) lines += QStringLiteral("短行 %1\n").arg(i);
  QString paragraphs;
  for (int i = 0; i < 800; ++i) paragraphs += QStringLiteral("第 %1 段：先建立 6 个月应急金，再考虑投资。\n\n").arg(i);
  return {{"one paragraph", paragraph}, {"table", table}, {"code block", code}, {"short lines", lines},
          {"paragraphs", paragraphs}};
}

// A view in a scrolling column 400 high, as a conversation holds it.
using Hosted = testing::HostedMarkdownView;

// Turns the event loop until the view has laid in every part; the longest turn in milliseconds
// (negative: not done in time).
double settle(MarkdownView& view) {
  QElapsedTimer all;
  all.start();
  double longest = 0;
  while (view.importing()) {
    if (all.elapsed() > 20000) return -1;
    QElapsedTimer turn;
    turn.start();
    QApplication::processEvents();
    longest = std::max(longest, turn.nsecsElapsed() / 1e6);
  }
  return longest;
}

// The tables of every part.
std::vector<QTextTable*> tablesOf(const MarkdownView& view) {
  std::vector<QTextTable*> out;
  for (int i = 0; i < view.partCount(); ++i)
    for (QTextFrame* frame : view.partDocument(i)->rootFrame()->childFrames())
      if (auto* table = qobject_cast<QTextTable*>(frame)) out.push_back(table);
  return out;
}

// The rows of every table, and of them the head rows (whose first cell is `head`).
struct Rows {
  int body = 0, heads = 0;
};
Rows rowsOf(const MarkdownView& view, const QString& head) {
  Rows rows;
  for (QTextTable* table : tablesOf(view))
    for (int r = 0; r < table->rows(); ++r) {
      const QTextTableCell cell = table->cellAt(r, 0);
      QTextCursor c = cell.firstCursorPosition();
      c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
      (c.selectedText() == head ? rows.heads : rows.body) += 1;
    }
  return rows;
}

// Turns the event loop until every part is laid out at the view's width and font.
bool relaidOut(MarkdownView& view) {
  QElapsedTimer all;
  all.start();
  while (view.relayouting()) {
    if (all.elapsed() > 20000) return false;
    QApplication::processEvents();
  }
  return true;
}

// The height of all parts as laid out now: each as high as its document (a part that ends inside
// a table, where the next part's piece of it goes on, on its last row's line), one below the other.
int partsHeight(const MarkdownView& view) {
  int h = 0;
  for (int i = 0; i < view.partCount(); ++i) {
    const int laid = int(std::ceil(view.partDocument(i)->size().height()));
    EXPECT_LE(view.partHeight(i), laid) << i;
    EXPECT_GE(view.partHeight(i), laid - 20) << i;
    EXPECT_EQ(view.partTop(i), h) << i;
    h += view.partHeight(i);
  }
  return h;
}

// Each part is bounded: no more than a part's text (or a piece of a block longer than a part) and
// a part's rows of a table, whether the text came whole or grew.
TEST(MarkdownViewTest, EveryShapeIsCutInBoundedParts) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    for (const bool whole : {true, false}) {
      Hosted host;
      MarkdownView& view = *host.view;
      if (whole) {
        view.setMarkdownText(shape.text);
      } else {
        for (int at = 0; at < shape.text.size();) {
          at = std::min<int>(int(shape.text.size()), at + 3000);
          view.setGrowingMarkdown(shape.text.left(at));
          QApplication::processEvents();
        }
      }
      ASSERT_GE(settle(view), 0);
      for (int i = 0; i < view.partCount(); ++i) {
        EXPECT_LE(view.partText(i).toUtf8().size(), qsizetype(MarkdownView::kLongBlock + MarkdownView::kPartBytes)) << i;
        int rows = 0;
        for (QTextFrame* frame : view.partDocument(i)->rootFrame()->childFrames())
          if (auto* table = qobject_cast<QTextTable*>(frame)) rows += table->rows();
        EXPECT_LE(rows, MarkdownView::kPartRows + 1) << i;
      }
      EXPECT_GT(view.partCount(), 2);
    }
  }
}

// The whole text and the same text grown by fragments give the same document; every row of the
// table and every line of the code are there (a cut table goes on under its head, a cut code block
// is closed and opened again); and each turn of the event loop lays in a bounded part.
TEST(MarkdownViewTest, WholeAndGrowingGiveTheSameDocument) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    Hosted wholeHost;
    MarkdownView& whole = *wholeHost.view;
    QElapsedTimer first;
    first.start();
    whole.setMarkdownText(shape.text);
    const double firstMs = first.nsecsElapsed() / 1e6;
    const double turnMs = settle(whole);
    ASSERT_GE(turnMs, 0);
    // Informational (the machine's load moves it): the first part and the longest later turn.
    std::printf("[ shape %-13s ] first part %.1f ms, longest turn %.1f ms\n", shape.name, firstMs, turnMs);

    Hosted grownHost;
    MarkdownView& grown = *grownHost.view;
    for (int at = 0; at < shape.text.size();) {
      at = std::min<int>(int(shape.text.size()), at + 4000);
      grown.setGrowingMarkdown(shape.text.left(at));
      QApplication::processEvents();
    }
    ASSERT_GE(settle(grown), 0);
    EXPECT_EQ(grown.toPlainText(), whole.toPlainText());
    EXPECT_EQ(whole.source(), shape.text);

    const QString plain = whole.toPlainText();
    if (QLatin1String(shape.name) == QLatin1String("table")) {
      // Every row once, and the head once: a part that goes on inside the table hides its head.
      for (const MarkdownView* view : {&whole, &grown}) {
        const Rows rows = rowsOf(*view, QStringLiteral("月份"));
        EXPECT_EQ(rows.body, 1000);
        EXPECT_EQ(rows.heads, 1);
      }
    } else if (QLatin1String(shape.name) == QLatin1String("code block")) {
      for (int i : {0, 749, 1499}) EXPECT_TRUE(plain.contains(QStringLiteral("x_%1 = compute(%1)").arg(i))) << i;
      EXPECT_FALSE(plain.contains(QStringLiteral("```"))) << "no fence shows as text";
      EXPECT_TRUE(plain.endsWith(QStringLiteral("后记")));
    } else if (QLatin1String(shape.name) == QLatin1String("one paragraph")) {
      QString flat = plain;
      flat.remove(QChar(QChar::ParagraphSeparator)).remove(u'\n');
      EXPECT_EQ(flat, shape.text) << "cut inside the paragraph, nothing lost or doubled";
    } else {
      EXPECT_TRUE(plain.contains(shape.text.section(u'\n', -3, -3).trimmed()));
    }
  }
}

// The view wraps at its own width once its layout settles: the widths passed through on the way
// (a new widget's, a scroll bar's coming) are not each laid out, and the last one is.
TEST(MarkdownViewTest, WrapsAtTheWidthItSettlesAt) {
  const QString text = shapes()[4].text;
  Hosted host;
  MarkdownView& view = *host.view;
  view.setMarkdownText(text);
  ASSERT_GE(settle(view), 0);
  QApplication::processEvents();
  ASSERT_TRUE(relaidOut(view));
  EXPECT_EQ(view.wrapWidth(), view.width());
  EXPECT_EQ(int(view.partDocument(0)->textWidth()), view.width());
  const int wide = view.height();
  for (int w : {500, 300, 200}) host.area.resize(w, 400);
  QApplication::processEvents();
  ASSERT_TRUE(relaidOut(view));
  EXPECT_EQ(view.wrapWidth(), view.width());
  for (int i = 0; i < view.partCount(); ++i) EXPECT_EQ(int(view.partDocument(i)->textWidth()), view.width()) << i;
  EXPECT_GT(view.height(), wide) << "narrower, the text is taller";
  EXPECT_EQ(view.height(), partsHeight(view) + 4);
}

// A long reply shown in a scrolling conversation: a new width lays out at once only the parts in
// sight (the reader's place stays where it was on the screen), and the rest over later turns, in
// the end all of them, as high as they are. A new font does the same.
TEST(MarkdownViewTest, ANewWidthLaysOutWhatIsInSightFirst) {
  for (const int shape : {1, 4}) {  // a long table, paragraphs
    SCOPED_TRACE(shapes()[std::size_t(shape)].name);
    QString text;
    for (int i = 0; i < 4; ++i) text += shapes()[std::size_t(shape)].text;
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    auto* view = new MarkdownView;
    layout->addWidget(view);
    layout->addStretch(1);
    area.setWidget(column);
    area.resize(800, 400);
    area.show();
    view->setMarkdownText(text);
    ASSERT_GE(settle(*view), 0);
    ASSERT_TRUE(relaidOut(*view));
    ASSERT_GT(view->partCount(), 20);

    // The reader is half way down.
    QScrollBar* bar = area.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    const int top = view->mapFrom(area.viewport(), QPoint(0, 0)).y();
    QTextDocument* first = nullptr;
    int firstOnScreen = 0;
    for (int i = 0; i < view->partCount(); ++i) {
      if (view->partTop(i) + view->partHeight(i) > top) {
        first = view->partDocument(i);
        firstOnScreen = view->partTop(i) - top;
        break;
      }
    }
    ASSERT_NE(first, nullptr);

    for (const bool byFont : {false, true}) {
      SCOPED_TRACE(byFont ? "font" : "width");
      if (byFont) {
        // Taken at once: only what is in sight is laid out.
        QFont font = view->font();
        font.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() + 4 : 20);
        view->setFont(font);
      } else {
        area.resize(520, 400);
        // The new width taken (the view's own posted call, no later turn): only what is in sight
        // is laid out.
        QApplication::sendPostedEvents(view, QEvent::MetaCall);
      }
      int laid = 0, firstIndex = -1;
      for (int i = 0; i < view->partCount(); ++i) {
        laid += view->partLaidOut(i) ? 1 : 0;
        if (view->partDocument(i) == first) firstIndex = i;
      }
      ASSERT_GE(firstIndex, 0);
      EXPECT_TRUE(view->partLaidOut(firstIndex)) << "the part in sight is laid out at once";
      EXPECT_LT(laid, view->partCount() / 2) << "the others wait for later turns";
      ASSERT_TRUE(relaidOut(*view));
      EXPECT_EQ(view->height(), partsHeight(*view) + 4);
      // After every part has its height the reader still sees the same part at the same place.
      const int settledTop = view->mapFrom(area.viewport(), QPoint(0, 0)).y();
      partsHeight(*view);
      EXPECT_EQ(view->partTop(firstIndex) - settledTop, firstOnScreen) << "the reader's place stays";
    }
  }
}

// The view laid in and laid out whole with `text`, scrolled to its middle.
void showMiddle(Hosted& host, const QString& text) {
  host.view->setMarkdownText(text);
  ASSERT_GE(settle(*host.view), 0);
  ASSERT_TRUE(relaidOut(*host.view));
  QScrollBar* bar = host.area.verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  QApplication::processEvents();
}

// A window system draws a new size before the next turn of the event loop: in the turn that
// resizes, the part the reader sees is already laid out at the new width and stands where it
// stood, so that frame is the right one and no later turn moves it.
TEST(MarkdownViewTest, ANewWidthIsTakenInTheTurnThatResizes) {
  for (const int shape : {1, 4}) {  // a long table, paragraphs
    SCOPED_TRACE(shapes()[std::size_t(shape)].name);
    QString text;
    for (int i = 0; i < 4; ++i) text += shapes()[std::size_t(shape)].text;
    Hosted host(800);
    MarkdownView& view = *host.view;
    ASSERT_NO_FATAL_FAILURE(showMiddle(host, text));
    const auto seenFrom = [&] { return view.mapFrom(host.area.viewport(), QPoint(0, 0)).y(); };
    int index = -1;
    for (int i = 0; i < view.partCount() && index < 0; ++i)
      if (view.partTop(i) + view.partHeight(i) > seenFrom()) index = i;
    ASSERT_GE(index, 0);
    const int onScreen = view.partTop(index) - seenFrom();
    for (const int width : {520, 900}) {
      SCOPED_TRACE(width);
      host.area.resize(width, 400);  // no turn of the event loop after it
      EXPECT_EQ(view.wrapWidth(), view.width());
      EXPECT_TRUE(view.partLaidOut(index)) << "the part in sight is laid out at the new width at once";
      EXPECT_EQ(view.partTop(index) - seenFrom(), onScreen) << "the reader's place is kept at once";
      ASSERT_TRUE(relaidOut(view));
      EXPECT_EQ(view.partTop(index) - seenFrom(), onScreen) << "and stays";
    }
  }
}

// Of the documents a long reply lets go, those of the parts just past the reader's sight go last,
// even after a new width has laid out every part: a window made larger shows them next, and the
// turn that resizes it need not lay them in again.
TEST(MarkdownViewTest, TheDocumentsJustPastTheSightStayAfterANewWidth) {
  QString text;
  for (int i = 0; i < 12; ++i) text += shapes()[1].text;  // a long table
  Hosted host(800);
  MarkdownView& view = *host.view;
  ASSERT_NO_FATAL_FAILURE(showMiddle(host, text));
  host.area.resize(520, 400);
  ASSERT_TRUE(relaidOut(view));
  QApplication::processEvents();
  const int top = view.mapFrom(host.area.viewport(), QPoint(0, 0)).y();
  const int sight = host.area.viewport()->height();
  int held = 0, near = 0;
  for (int i = 0; i < view.partCount(); ++i) {
    held += view.partHeld(i) ? 1 : 0;
    if (view.partTop(i) + view.partHeight(i) <= top - sight || view.partTop(i) >= top + 2 * sight) continue;
    ++near;
    EXPECT_TRUE(view.partHeld(i)) << "part " << i << " of " << view.partCount();
  }
  EXPECT_GT(near, 2);
  EXPECT_LE(held, MarkdownView::kHeldParts);
  EXPECT_GT(view.partCount(), 4 * MarkdownView::kHeldParts);
}

// Once a long reply is laid in, and again after the reader scrolls, the parts a sight twice as
// tall would show hold their documents: a window made larger (maximized) shows them in the turn
// that resizes it, which then lays none of them in again.
TEST(MarkdownViewTest, ThePartsNearTheSightAreHeldOnceLaidInAndAfterAScroll) {
  QString text;
  for (int i = 0; i < 12; ++i) text += shapes()[1].text;  // a long table
  Hosted host(800);
  MarkdownView& view = *host.view;
  view.setMarkdownText(text);
  ASSERT_GE(settle(view), 0);
  ASSERT_TRUE(relaidOut(view));
  const auto expectNearHeld = [&](const char* when) {
    SCOPED_TRACE(when);
    const int top = view.mapFrom(host.area.viewport(), QPoint(0, 0)).y();
    const int sight = host.area.viewport()->height();
    int held = 0, near = 0;
    for (int i = 0; i < view.partCount(); ++i) {
      held += view.partHeld(i) ? 1 : 0;
      if (view.partTop(i) + view.partHeight(i) <= top || view.partTop(i) >= top + 2 * sight) continue;
      ++near;
      EXPECT_TRUE(view.partHeld(i)) << "part " << i << " of " << view.partCount();
    }
    EXPECT_GT(near, 2);
    EXPECT_LE(held, MarkdownView::kHeldParts);
  };
  expectNearHeld("laid in");
  QScrollBar* bar = host.area.verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  QApplication::processEvents();
  ASSERT_TRUE(relaidOut(view));
  expectNearHeld("scrolled to the middle");
  EXPECT_GT(view.partCount(), 4 * MarkdownView::kHeldParts);
}

// Counts the view's paints, and what the first of them was to wrap at.
class Paints : public QObject {
 public:
  explicit Paints(MarkdownView& view) : view_(view) { view.installEventFilter(this); }
  int count = 0;
  int firstWrap = -1, firstWidth = -1;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && count++ == 0) {
      firstWrap = view_.wrapWidth();
      firstWidth = view_.width();
    }
    return false;
  }

 private:
  MarkdownView& view_;
};

// A new width draws the reply in sight once, at once wrapped at that width, and once more when
// the parts out of sight have their height (however many turns they take), not at every turn.
TEST(MarkdownViewTest, ANewWidthDrawsWhatIsInSightOnce) {
  for (const int shape : {1, 4}) {  // a long table, paragraphs
    SCOPED_TRACE(shapes()[std::size_t(shape)].name);
    // Long enough that laying out what is out of sight takes more turns than a fast machine's few.
    QString text;
    for (int i = 0; i < 12; ++i) text += shapes()[std::size_t(shape)].text;
    Hosted host(800);
    MarkdownView& view = *host.view;
    view.setMarkdownText(text);
    ASSERT_GE(settle(view), 0);
    ASSERT_TRUE(relaidOut(view));
    QApplication::processEvents();
    for (const int width : {520, 900}) {
      SCOPED_TRACE(width);
      Paints paints(view);
      host.area.resize(width, 400);
      QElapsedTimer clock;
      clock.start();
      int turns = 0;
      while (view.relayouting() && clock.elapsed() < 20000) {
        QApplication::processEvents();
        ++turns;
      }
      QApplication::processEvents();
      ASSERT_FALSE(view.relayouting());
      EXPECT_GT(turns, 4) << "the parts out of sight take turns of their own";
      EXPECT_GE(paints.count, 1);
      EXPECT_LE(paints.count, 2) << "drawn at the new width and at the new height, not at every turn";
      EXPECT_EQ(paints.firstWrap, paints.firstWidth) << "the first frame at the new width wraps at it";
      EXPECT_EQ(view.height(), partsHeight(view) + 4);
    }
  }
}

// Selecting everything and copying give the Markdown as it was given and the text as shown,
// without laying anything out; a word double-clicked is selected and copied alone.
TEST(MarkdownViewTest, SelectAllAndCopyGiveTheMarkdownAndTheText) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    Hosted host;
    MarkdownView& view = *host.view;
    view.setMarkdownText(shape.text);
    ASSERT_GE(settle(view), 0);
    ASSERT_TRUE(relaidOut(view));
    EXPECT_FALSE(view.hasSelection());
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(view.hasSelection());
    EXPECT_FALSE(view.relayouting()) << "selecting lays nothing out";
    std::unique_ptr<QMimeData> mime(view.createMimeDataFromSelection());
    EXPECT_EQ(QString::fromUtf8(mime->data(QStringLiteral("text/markdown"))), shape.text);
    EXPECT_EQ(mime->text(), view.toPlainText());
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), view.toPlainText());
  }
  Hosted host;
  MarkdownView& view = *host.view;
  view.setMarkdownText(QStringLiteral("先留足 **应急金**，再考虑 投资。"));
  QApplication::processEvents();
  QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(2, 8));
  EXPECT_TRUE(view.hasSelection());
  EXPECT_FALSE(view.selectedText().isEmpty());
  EXPECT_TRUE(view.toPlainText().startsWith(view.selectedText()));
}

// A growing reply whose unsettled end is replaced (a held-back start of a key that turned out to be
// text) shows the same as the whole text given at once.
TEST(MarkdownViewTest, AGrowingEndReplacedShowsTheWholeText) {
  Hosted grownHost(600);
  MarkdownView& grown = *grownHost.view;
  std::size_t shown = 0, rest = 0;
  const std::string text = shapes()[4].text.toStdString();
  // A place at or before `at` that is not inside a character.
  const auto boundary = [&](std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = boundary(std::min(text.size(), at + 977));
    // Shown: up to `next`, its last few bytes held back as the rest.
    const std::size_t keep = shown - rest;
    const std::size_t settledTo = std::max(at, boundary(next - 5));
    grown.growFrom(keep, std::string_view(text).substr(keep, next - keep));
    shown = next;
    rest = next - settledTo;
    at = next;
    QApplication::processEvents();
  }
  ASSERT_GE(settle(grown), 0);
  Hosted wholeHost(600);
  MarkdownView& whole = *wholeHost.view;
  whole.setMarkdownText(QString::fromStdString(text));
  ASSERT_GE(settle(whole), 0);
  EXPECT_EQ(grown.sourceUtf8(), text);
  EXPECT_EQ(grown.toPlainText(), whole.toPlainText());
}

// A table's grid is drawn by the view itself (its documents carry no border to draw, so Qt's walk
// of each cell's neighbours is not made on every paint), at the very pixels Qt draws the border
// with: at widths that wrap cells and that do not, where the table is cut across parts, and with
// text before and after it.
TEST(MarkdownViewTest, ATablesGridIsDrawnAtThePixelsQtDrawsItWith) {
  QString text = QStringLiteral("前言一段。\n\n| 月份 | 收入 | 支出 | 说明 |\n|---|---:|---:|---|\n");
  for (int i = 0; i < 60; ++i)
    text += QStringLiteral("| 2025-%1 | %2.00 | %3.00 | 第 %1 行%4 |\n")
                .arg(i)
                .arg(i * 31)
                .arg(i * 17)
                .arg(i % 3 == 0 ? QStringLiteral("的说明比较长，在窄的宽度下会折成两行或者更多行") : QString());
  text += QStringLiteral("\n后记。\n");
  for (const int width : {380, 700, 1333}) {
    SCOPED_TRACE(width);
    Hosted host(width);
    MarkdownView& view = *host.view;
    view.setMarkdownText(text);
    ASSERT_GE(settle(view), 0);
    ASSERT_TRUE(relaidOut(view));
    ASSERT_GT(view.partCount(), 3);
    const auto tables = tablesOf(view);
    ASSERT_GT(tables.size(), 3u);
    for (QTextTable* table : tables)
      EXPECT_EQ(table->format().borderStyle(), QTextFrameFormat::BorderStyle_None) << "the view draws the grid";

    view.clearFocus();  // the caret is not drawn
    ASSERT_FALSE(view.hasFocus());
    QImage own(view.size(), QImage::Format_ARGB32_Premultiplied);
    own.fill(Qt::white);
    view.render(&own, QPoint(), QRegion(), QWidget::DrawChildren);
    // Qt's own drawing of the same documents with their border given back.
    QImage qt(view.size(), QImage::Format_ARGB32_Premultiplied);
    qt.fill(Qt::white);
    {
      QPainter painter(&qt);
      for (int i = 0; i < view.partCount(); ++i) {
        QTextDocument* d = view.partDocument(i);
        for (QTextFrame* frame : d->rootFrame()->childFrames())
          if (auto* table = qobject_cast<QTextTable*>(frame)) {
            QTextTableFormat format = table->format();
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            table->setFormat(format);
          }
        painter.save();
        painter.translate(0, view.partTop(i));
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.palette = view.palette();
        ctx.clip = QRectF(view.rect().translated(0, -view.partTop(i)));
        painter.setClipRect(ctx.clip);
        d->documentLayout()->draw(&painter, ctx);
        painter.restore();
      }
    }
    int differ = 0;
    for (int y = 0; y < own.height(); ++y)
      for (int x = 0; x < own.width(); ++x) differ += own.pixel(x, y) != qt.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differ, 0) << "pixels drawn otherwise than Qt draws the border";
  }
}

// A reply's tables read as one grid: cells with room around their text and single lines between
// them, whether the reply came whole or grew, and a table laid in after other parts gets it too.
TEST(MarkdownViewTest, TablesAreOneGridWithRoomInTheCells) {
  const QString text = QStringLiteral("前言\n\n| 资产 | 现在 |\n|---|---:|\n| 货币基金 | 45% |\n\n中段\n\n| 月份 | 收入 |\n|---|---|\n| 1 | 2 |\n");
  for (bool growing : {false, true}) {
    SCOPED_TRACE(growing ? "growing" : "whole");
    Hosted host;
    MarkdownView& view = *host.view;
    if (growing) {
      for (int at = 10; at < text.size() + 10; at += 10) {
        view.setGrowingMarkdown(text.left(at));
        QApplication::processEvents();
      }
    } else {
      view.setMarkdownText(text);
    }
    ASSERT_GE(settle(view), 0);
    int tables = 0;
    for (QTextTable* table : tablesOf(view)) {
      ++tables;
      const QTextTableFormat format = table->format();
      EXPECT_GE(format.cellPadding(), 4);
      EXPECT_EQ(format.cellSpacing(), 0);
      EXPECT_TRUE(format.borderCollapse());
    }
    EXPECT_EQ(tables, 2);
  }
}

}  // namespace
}  // namespace vellumar

namespace vellumar {
namespace {

// Blocks longer than a part, as models write them at length.
std::vector<Shape> longBlocks() {
  QString table = QStringLiteral("前言\n\n| 月份 | 收入 | 支出 | 说明 |\n|---|---:|---:|---|\n");
  for (int i = 0; i < 3000; ++i) table += QStringLiteral("| 2025-%1 | %2.00 | %3.00 | 第 %1 行 |\n").arg(i).arg(i * 31).arg(i * 17);
  table += QStringLiteral("\n后记\n");
  QString nested;
  for (int i = 0; i < 60; ++i) {
    nested += QStringLiteral("- 第 %1 组\n").arg(i);
    for (int j = 0; j < 3; ++j) {
      nested += QStringLiteral("  - 子项 %1.%2\n").arg(i).arg(j);
      for (int k = 0; k < 3; ++k) nested += QStringLiteral("    - 孙项 %1.%2.%3\n").arg(i).arg(j).arg(k);
    }
  }
  // One top-level item holding 700 more.
  QString deep = QStringLiteral("- 总计划\n");
  for (int i = 0; i < 350; ++i) deep += QStringLiteral("  - 第 %1 步\n    - 细节 %1\n").arg(i);
  deep += QStringLiteral("\n结束语\n");
  QString numbered;
  for (int i = 1; i <= 500; ++i) {
    numbered += QStringLiteral("%1. 第 %1 项：先建立应急金\n").arg(i);
    if (i % 10 == 0) numbered += QStringLiteral("   1. 子步骤 a\n   2. 子步骤 b\n   3. 子步骤 c\n");
  }
  QString loose;
  for (int i = 1; i <= 300; ++i) loose += QStringLiteral("%1) 第 %1 条\n\n   第 %1 条的说明，写成一段。\n\n").arg(i);
  QString quote;
  for (int i = 0; i < 1000; ++i) {
    quote += QStringLiteral("> 引言第 %1 行，继续写下去。\n").arg(i);
    if (i % 5 == 4) quote += QStringLiteral(">\n");
    if (i % 50 == 49) quote += QStringLiteral("> - 引用里的列表 %1\n>   - 再深一层 %1\n>\n").arg(i);
  }
  QString code = QStringLiteral("- 步骤\n\n  ```python\n");
  for (int i = 0; i < 400; ++i) code += QStringLiteral("  x_%1 = compute(%1)\n").arg(i);
  code += QStringLiteral("  ```\n- 下一步\n");
  // One paragraph of many lines, some of which would start a block at a part's start.
  QString lines;
  for (int i = 0; i < 400; ++i)
    lines += i % 3 == 0 ? QStringLiteral("%1. 这一行在段落里\n").arg(i + 2) : i % 3 == 1 ? QStringLiteral("# 号不在行首 %1\n").arg(i).mid(2) : QStringLiteral("    缩进的续行 %1\n").arg(i);
  return {{"long table", table},       {"nested list", nested}, {"one item holding 700", deep},
          {"numbered list", numbered}, {"loose list", loose},   {"long quote", quote},
          {"code in a list", code},    {"paragraph lines", lines}};
}

// Qt's own reading of the whole Markdown in one document.
QString qtReading(const QString& markdown) {
  QTextDocument doc;
  doc.setMarkdown(markdown);
  return doc.toPlainText();
}

// A list item as it reads: its text, its nesting and the number or mark it is drawn with.
struct Item {
  QString text;
  int indent = 0;
  QString label;
  bool operator==(const Item&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Item& i) {
  return out << i.text.toStdString() << " @" << i.indent << " " << i.label.toStdString();
}

bool ordered(const QTextList* list) {
  const auto style = list->format().style();
  return style == QTextListFormat::ListDecimal || style == QTextListFormat::ListStyleUndefined;
}

std::vector<Item> itemsOfWhole(const QString& markdown) {
  QTextDocument doc;
  doc.setMarkdown(markdown);
  std::vector<Item> out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    if (QTextList* list = b.textList())
      out.push_back({b.text(), list->format().indent(), ordered(list) ? list->itemText(b) : QString()});
  return out;
}

std::vector<Item> itemsOfView(const MarkdownView& view) {
  std::vector<Item> out;
  for (int i = 0; i < view.partCount(); ++i) {
    QTextDocument* doc = view.partDocument(i);
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
      if (QTextList* list = b.textList(); list && b.isVisible())
        out.push_back({b.text(), list->format().indent(), ordered(list) ? view.itemLabel(i, b.position()) : QString()});
  }
  return out;
}

// Grows the view by fragments of about `size` bytes (never inside a character), a turn of the
// event loop after each.
void stream(MarkdownView& view, const std::string& text, std::size_t size) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = std::min(text.size(), at + size);
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    view.growFrom(at, std::string_view(text).substr(at, next - at));
    at = next;
    QApplication::processEvents();
  }
}

// Whatever its length, a table, a nested or numbered list, a quote or a code block reads in the
// view as Qt reads the whole Markdown in one document: the same text (a table's head once, a
// list's marks never as text), the same select-all copy, each item at its own depth with its own
// number; streamed in fragments, once the stream ends, and set whole alike.
TEST(MarkdownViewTest, LongBlocksReadAsQtsReadingOfTheWholeMarkdown) {
  for (const Shape& shape : longBlocks()) {
    SCOPED_TRACE(shape.name);
    const std::string utf8 = shape.text.toStdString();
    const QString reading = qtReading(shape.text);
    const std::vector<Item> items = itemsOfWhole(shape.text);
    for (const int way : {0, 1, 2}) {  // set whole, streamed, streamed and ended
      SCOPED_TRACE(way == 0 ? "whole" : way == 1 ? "streamed" : "ended");
      Hosted host;
      MarkdownView& view = *host.view;
      if (way == 0) {
        view.setMarkdownText(shape.text);
      } else {
        stream(view, utf8, 997);
        if (way == 2) view.finishGrowing(std::make_shared<const std::string>(utf8));
      }
      ASSERT_GE(settle(view), 0);
      ASSERT_GT(view.partCount(), 1) << "the block is longer than a part";
      EXPECT_EQ(view.toPlainText(), reading);
      QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
      std::unique_ptr<QMimeData> mime(view.createMimeDataFromSelection());
      EXPECT_EQ(mime->text(), reading);
      EXPECT_EQ(QString::fromUtf8(mime->data(QStringLiteral("text/markdown"))), shape.text);
      EXPECT_EQ(itemsOfView(view), items);
    }
  }
}

// A long reply keeps only the documents of the parts near the reader's place; the others keep
// their text, and come back as they were when the reader reaches them.
TEST(MarkdownViewTest, ALongReplyHoldsTheDocumentsNearTheReaderOnly) {
  const QString text = longBlocks()[0].text;
  Hosted host;
  MarkdownView& view = *host.view;
  view.setMarkdownText(text);
  ASSERT_GE(settle(view), 0);
  QApplication::processEvents();
  int held = 0;
  for (int i = 0; i < view.partCount(); ++i) held += view.partHeld(i) ? 1 : 0;
  EXPECT_LE(held, MarkdownView::kHeldParts);
  EXPECT_GT(view.partCount(), 4 * MarkdownView::kHeldParts);
  const QString before = view.toPlainText();
  QScrollBar* bar = host.area.verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  QApplication::processEvents();
  host.area.viewport()->repaint();
  EXPECT_EQ(view.toPlainText(), before);
  EXPECT_EQ(before, qtReading(text));
}

// The heap in use now, in bytes (every arena, mapped chunks too).
double heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return double(info.uordblks + info.hblkhd);
}

// About `bytes` of a reply as a model writes it at length: headings, paragraphs in Chinese and in
// English, a list, a table now and then.
std::string longReply(std::size_t bytes) {
  std::string out;
  for (int i = 1; out.size() < bytes; ++i) {
    out += "## 第 " + std::to_string(i) + " 部分：资产配置\n\n";
    out += "根据快照中的数据，你的应急金覆盖约 6 个月的支出，建议把每月结余的一部分定投到宽基指数基金。\n\n";
    out += "Keep an emergency fund of *six months* of spending, pay off **high-interest debt** first, and put part\n"
           "of each month's surplus into a broad index fund, bought in steps (see `plan.md`).\n\n";
    out += "- 保持应急金不低于 6 个月支出\n- [ ] 每月定投 2000 元\n1. Review the budget\n2. Rebalance &amp; log it\n\n";
    if (i % 10 == 0) out += "| 资产 | 当前 | 建议 |\n|---|---:|---:|\n| 现金 | 20% | 15% |\n| 股票 | 30% | 45% |\n\n";
  }
  return out;
}

// A long reply is held once: beside its text (the holder's, shared) the view keeps only a few bytes
// a line for the plain text it shows, each part's place and the documents of the parts near the
// reader; never a second copy of the text, whether it came whole or streamed and was then stored.
// What it shows, selects and copies is still Qt's reading of the whole Markdown.
TEST(MarkdownViewTest, ALongReplyIsHeldOnce) {
  const auto text = std::make_shared<const std::string>(longReply(std::size_t(3) << 20));
  const QString reading = qtReading(QString::fromStdString(*text));
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed, then stored" : "whole");
    Hosted host;
    MarkdownView& view = *host.view;
    // The fonts and caches a first reply brings are not the reply's.
    view.setMarkdownText(QString::fromStdString(longReply(20000)));
    ASSERT_GE(settle(view), 0);
    ASSERT_TRUE(relaidOut(view));
    QApplication::processEvents();
    const double before = heapInUse();
    if (streamed) {
      stream(view, *text, 256 * 1024);
      view.finishGrowing(text);
    } else {
      view.setMarkdown(text);
    }
    ASSERT_GE(settle(view), 0);
    ASSERT_TRUE(relaidOut(view));
    QApplication::processEvents();
    const double held = heapInUse() - before;
    EXPECT_EQ(view.sourceUtf8().data(), text->data()) << "the holder's text, not a copy";
    int documents = 0;
    for (int i = 0; i < view.partCount(); ++i) documents += view.partHeld(i) ? 1 : 0;
    EXPECT_LE(documents, MarkdownView::kHeldParts);
    std::printf("held beside a %.1f MB text: %.2f MB in %d parts\n", double(text->size()) / 1e6, held / 1e6, view.partCount());
    // A second copy of the text would be one to two times its size (UTF-16 for each character).
    EXPECT_LE(held, 0.75 * double(text->size())) << "bytes held beside a text of " << text->size();
    EXPECT_EQ(view.toPlainText(), reading);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    std::unique_ptr<QMimeData> mime(view.createMimeDataFromSelection());
    EXPECT_EQ(mime->text(), view.toPlainText());
    EXPECT_EQ(mime->data(QStringLiteral("text/markdown")).toStdString(), *text);
  }
}

// Each part's text, read from the Markdown it was laid in from, makes with the others Qt's reading
// of the whole to the character (white space, entities, a table's cell breaks and a soft line
// break's space alike), in every shape, set whole or streamed; and a selection's copy is the same.
TEST(MarkdownViewTest, EachPartReadsAsItsDocumentToTheCharacter) {
  std::vector<Shape> all = shapes();
  for (Shape& s : longBlocks()) all.push_back(s);
  all.push_back({"mixed reply", QString::fromStdString(longReply(200000))});
  all.push_back({"marks and entities", QStringLiteral("a&amp;b &lt;c&gt; \\*x\\* `co  de`  \n*斜体* **粗** ~~删~~ [链接](http://x.y/z) 𝄞 😀\n"
                                                      "soft\nbreak  \nhard\tbreak &#x4e2d;&#20013; &nbsp;end\n\n> 引用\n> 续\n\n")
                                           .repeated(300)});
  for (const Shape& shape : all) {
    SCOPED_TRACE(shape.name);
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(streamed ? "streamed" : "whole");
      Hosted host;
      MarkdownView& view = *host.view;
      if (streamed)
        stream(view, shape.text.toStdString(), 1499);
      else
        view.setMarkdownText(shape.text);
      ASSERT_GE(settle(view), 0);
      // The parts' texts, each read from its Markdown, make Qt's reading of the whole.
      QString joined;
      int length = 0;
      for (int i = 0; i < view.partCount(); ++i) length += view.partText(i).size();
      const QString whole = qtReading(shape.text);
      joined = view.toPlainText();
      EXPECT_EQ(joined, whole);
      EXPECT_GE(joined.size(), length);
      const int n = view.textLength();
      view.setSelectionRange(n / 3, n - n / 4);
      std::unique_ptr<QMimeData> mime(view.createMimeDataFromSelection());
      EXPECT_EQ(mime->text(), joined.mid(n / 3, n - n / 4 - n / 3));
    }
  }
}

// A window holding the view after a line edit, as the follow-up box and the reply stand.
struct Window {
  QWidget window;
  QLineEdit* before = new QLineEdit;
  QScrollArea* area = new QScrollArea;
  MarkdownView* view = new MarkdownView;
  Window() {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    area->setWidgetResizable(true);
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->addWidget(view);
    col->addStretch(1);
    area->setWidget(column);
    layout->addWidget(area);
    window.resize(700, 500);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
};

QString paragraphs(int count) {
  QString out;
  for (int i = 0; i < count; ++i) out += QStringLiteral("段落 %1：先建立 6 个月应急金，再考虑投资。\n\n").arg(i, 4, 10, QLatin1Char('0'));
  return out;
}

// A reader without a mouse: Tab reaches the reply, Shift with the arrows selects, Ctrl+C copies;
// assistive technology reads the text, the caret and the selection through the text interface, and
// can set the selection.
TEST(MarkdownViewTest, AKeyboardAndAssistiveTechnologyReadAndSelectAReply) {
  Window w;
  MarkdownView& view = *w.view;
  const QString text = paragraphs(120) + longBlocks()[1].text;
  view.setMarkdownText(text);
  ASSERT_GE(settle(view), 0);
  ASSERT_GT(view.partCount(), 2);

  // Tab goes on from the line edit to the conversation and into the reply.
  w.before->setFocus();
  for (int i = 0; i < 3 && !view.hasFocus(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(view.hasFocus()) << "the reply is a Tab stop";

  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&view);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->role() == QAccessible::EditableText || a->role() == QAccessible::StaticText ||
              a->role() == QAccessible::Document)
      << a->role();
  EXPECT_TRUE(a->state().readOnly);
  QAccessibleTextInterface* t = a->textInterface();
  ASSERT_NE(t, nullptr) << "the text reaches assistive technology";
  const QString shown = view.toPlainText();
  EXPECT_EQ(t->characterCount(), shown.size());
  EXPECT_EQ(t->text(0, t->characterCount()), shown);
  EXPECT_EQ(shown, qtReading(text));

  QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
  for (int i = 0; i < 5; ++i) QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
  int start = -1, end = -1;
  t->selection(0, &start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 5);
  EXPECT_EQ(t->cursorPosition(), 5);
  EXPECT_EQ(view.selectedText(), shown.left(5));
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  t->selection(0, &start, &end);
  EXPECT_GT(end, shown.indexOf(QStringLiteral("段落 0001"))) << "Shift+Down reaches the next paragraph";
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), shown.left(end));

  // Across the end of a part: the last characters of the text, from the end back.
  QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
  for (int i = 0; i < 3; ++i) QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(view.selectedText(), shown.right(3));
  const int second = view.partText(0).size() + 1;  // where the second part's text starts
  view.setSelectionRange(second - 2, second - 2);
  for (int i = 0; i < 4; ++i) QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(view.selectedText(), shown.mid(second - 2, 4));

  // Assistive technology selects a range.
  t->setSelection(0, 10, 30);
  EXPECT_EQ(view.selectedText(), shown.mid(10, 20));
  EXPECT_EQ(view.selectionRange(), std::make_pair(10, 30));
  EXPECT_FALSE(t->characterRect(12).isEmpty());
}

// The place in the view of the start of the paragraph that begins with `prefix`.
QPoint placeOfParagraph(MarkdownView& view, const QString& prefix) {
  for (int i = 0; i < view.partCount(); ++i) {
    QTextDocument* doc = view.partDocument(i);
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
      if (b.isVisible() && b.text().startsWith(prefix)) {
        const QRectF r = doc->documentLayout()->blockBoundingRect(b);
        return QPoint(int(r.left()) + 1, view.partTop(i) + int(r.center().y()));
      }
  }
  ADD_FAILURE() << prefix.toStdString() << " not found";
  return {};
}

void mouse(QWidget* w, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

// What goes to the primary selection while it lives (the platform's own again after it).
struct PrimarySelection {
  QString text;
  PrimarySelection() {
    MarkdownView::setPrimarySelection([this](QMimeData* mime) {
      text = mime->text();
      delete mime;
    });
  }
  ~PrimarySelection() { MarkdownView::setPrimarySelection({}); }
};

// A drag selects from where it starts to where it ends, across parts, and a copy gives that and
// nothing before it; what the mouse selects goes to the primary selection at once.
TEST(MarkdownViewTest, ADragSelectsFromItsStartToItsEndAndCopiesThat) {
  Window w;
  MarkdownView& view = *w.view;
  view.setMarkdownText(paragraphs(300));
  ASSERT_GE(settle(view), 0);
  PrimarySelection primary;
  const QPoint from = placeOfParagraph(view, QStringLiteral("段落 0065")), to = placeOfParagraph(view, QStringLiteral("段落 0130"));
  ASSERT_GT(view.partCount(), 4);
  mouse(&view, QEvent::MouseButtonPress, from, Qt::LeftButton);
  mouse(&view, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
  mouse(&view, QEvent::MouseMove, to, Qt::LeftButton);
  mouse(&view, QEvent::MouseButtonRelease, to, Qt::NoButton);
  ASSERT_TRUE(view.hasSelection());
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.startsWith(QStringLiteral("段落 0065"))) << copied.left(40).toStdString();
  EXPECT_TRUE(copied.contains(QStringLiteral("段落 0129")));
  EXPECT_FALSE(copied.contains(QStringLiteral("段落 0130")));
  EXPECT_FALSE(copied.contains(QStringLiteral("段落 0064")));
  EXPECT_EQ(primary.text, copied);
}

// A third click selects the paragraph; Ctrl+A fills the primary selection as a mouse selection
// does.
TEST(MarkdownViewTest, ATripleClickSelectsTheParagraphAndSelectAllFillsThePrimarySelection) {
  Window w;
  MarkdownView& view = *w.view;
  view.setMarkdownText(paragraphs(40));
  ASSERT_GE(settle(view), 0);
  PrimarySelection primary;
  const QPoint at = placeOfParagraph(view, QStringLiteral("段落 0003")) + QPoint(40, 0);
  QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(view.selectedText(), QStringLiteral("段落 0003：先建立 6 个月应急金，再考虑投资。"));
  EXPECT_EQ(primary.text, view.selectedText());
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(primary.text, view.toPlainText());
}

// A drag held past the bottom of what is in sight scrolls the reply on, and the selection with it.
TEST(MarkdownViewTest, ADragHeldPastTheBottomScrollsTheReply) {
  Window w;
  MarkdownView& view = *w.view;
  view.setMarkdownText(paragraphs(300));
  ASSERT_GE(settle(view), 0);
  QScrollBar* bar = w.area->verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 5000));
  bar->setValue(0);
  QApplication::processEvents();
  const QPoint from = placeOfParagraph(view, QStringLiteral("段落 0002"));
  const int bottom = view.mapFrom(w.area->viewport(), QPoint(0, w.area->viewport()->height())).y();
  mouse(&view, QEvent::MouseButtonPress, from, Qt::LeftButton);
  mouse(&view, QEvent::MouseMove, QPoint(from.x(), bottom + 30), Qt::LeftButton);
  const int selectedFirst = view.selectionRange().second;
  QTest::qWait(600);
  EXPECT_GT(bar->value(), 0) << "the reply scrolled while the mouse was held below it";
  EXPECT_GT(view.selectionRange().second, selectedFirst) << "the selection went on with it";
  mouse(&view, QEvent::MouseButtonRelease, QPoint(from.x(), bottom + 30), Qt::NoButton);
  const int stopped = bar->value();
  QTest::qWait(200);
  EXPECT_EQ(bar->value(), stopped) << "released, it stays";
}

}  // namespace
}  // namespace vellumar

namespace vellumar {
namespace {

// Lines enough to fill parts before what follows, so a part ends where the shape stands.
std::string filler(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) out += "第 " + std::to_string(i) + " 行：先建立应急金，再考虑投资。\n\n";
  return out;
}

// The shapes the view once cut so that it showed what the model never wrote: a reference whose
// definition stands in another part; a paragraph's lines with marks a part began inside (bold, a
// code span, an autolink, an emphasis across a line); an HTML block with a blank line inside; the
// nested items with numbered grandchildren; a table row, a paragraph line, a list item and a
// heading longer than a part. Each reads as Qt reads the whole reply, set whole and streamed.
TEST(MarkdownViewTest, ShapesOnceCutAcrossPartsReadAsQtReadsThem) {
  std::string marks;
  for (int i = 0; i < 400; ++i)
    marks += i % 4 == 0   ? "**重点**：每月定投。\n"
             : i % 4 == 1 ? "`510300` 是代码。\n"
             : i % 4 == 2 ? "<https://example.org/a> 是链接。\n"
                          : "这里*强调\n跨行*结束。\n";
  // Items, sub-items and numbered grandchildren, 60 of them, in a few proportions (so that a part
  // of 60 lines ends before each kind of line).
  std::vector<std::string> nested;
  for (int subs = 1; subs <= 3; ++subs)
    for (int grand = 2; grand <= 4; ++grand) {
      std::string n;
      for (int i = 0; i < 60; ++i) {
        n += "- 第" + std::to_string(i) + "项\n";
        for (int j = 0; j < subs; ++j) {
          n += "  - 子项 " + std::to_string(j) + "\n";
          for (int k = 1; k <= grand; ++k) n += "    " + std::to_string(k) + ". 孙项\n";
        }
      }
      nested.push_back(std::move(n));
    }
  std::string row = "| 项 | 说明 |\n|---|---|\n| 长 | ";
  while (row.size() < 6000) row += "这一格很长，**粗体** `代码` [链接](https://example.org/x) ";
  row += "|\n| 短 | 下一行 |\n";
  std::string line = "开头 ";
  while (line.size() < 6000) line += "一行很长的文字 _under score_ [link text](https://example.org/y) ";
  line += "\n\n- 一项 ";
  while (line.size() < 12000) line += "很长的列表项 **粗** ";
  line += "\n\n## 标题 ";
  while (line.size() < 18000) line += "很长的标题 _under score_ [link text](https://example.org/z) ";
  line += "\n\n尾段。\n";
  std::vector<std::pair<const char*, std::string>> cases = {
      {"reference in another part", "看 [基金说明][1]。\n\n" + filler(120) + "[1]: https://example.org/fund\n"},
      {"marks in a long paragraph", filler(70) + marks},
      {"html block with a blank line", filler(55) + "<div>\n\n*Markdown*\n\n</div>\n\n尾段。\n\n" + filler(20)},
      {"a row, a line, an item and a heading longer than a part", filler(30) + row + "\n" + line},
  };
  for (const std::string& n : nested) cases.emplace_back("nested items", n);
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const QString reading = qtReading(QString::fromStdString(text));
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(streamed ? "streamed" : "whole");
      Hosted host;
      MarkdownView& view = *host.view;
      if (streamed) {
        stream(view, text, 997);
        view.finishGrowing(std::make_shared<const std::string>(text));
      } else {
        view.setMarkdownText(QString::fromStdString(text));
      }
      ASSERT_GE(settle(view), 0);
      EXPECT_GT(view.partCount(), 1);
      EXPECT_EQ(view.toPlainText(), reading);
      EXPECT_FALSE(view.toPlainText().contains(QChar(0xE000)));
      view.selectAll();
      std::unique_ptr<QMimeData> mime(view.createMimeDataFromSelection());
      EXPECT_EQ(mime->text(), reading);
      QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(&view)->textInterface();
      EXPECT_EQ(t->text(0, t->characterCount()), reading);
    }
  }
}

// Assistive technology asks for the line, the paragraph and the word at an offset, as a screen
// reader reads a reply line by line: it gets them from the part that holds the offset, as a
// QTextBrowser showing the same Markdown gives them (the paragraph and the word alike; a line is
// one of the paragraph's as laid out), never the whole reply. The view's accessible name is the
// one the window gives it.
TEST(MarkdownViewTest, AssistiveTechnologyReadsALongReplyLineByLine) {
  QString text;
  for (int i = 0; i < 400; ++i)
    text += QStringLiteral("第 %1 段：先建立 6 个月应急金，再考虑投资，定投指数基金；高息负债优先处理，保险先于投资配置，每个月复盘一次预算。\n\n")
                .arg(i);
  Hosted host;
  MarkdownView& view = *host.view;
  view.setAccessibleName(QStringLiteral("AI 回复"));
  view.setMarkdownText(text);
  ASSERT_GE(settle(view), 0);
  ASSERT_GT(view.partCount(), 4);
  QTextBrowser browser;
  browser.resize(700, 400);
  browser.setMarkdown(text);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&view);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("AI 回复"));
  QAccessibleTextInterface* own = a->textInterface();
  QAccessibleTextInterface* peer = QAccessible::queryAccessibleInterface(&browser)->textInterface();
  ASSERT_EQ(own->characterCount(), peer->characterCount());
  const int n = own->characterCount();
  for (int offset : {0, 1, n / 7, n / 3, n / 2 + 5, n - 40, n - 1}) {
    SCOPED_TRACE(offset);
    for (const auto type : {QAccessible::ParagraphBoundary, QAccessible::WordBoundary, QAccessible::CharBoundary}) {
      int a0 = 0, a1 = 0, b0 = 0, b1 = 0;
      EXPECT_EQ(own->textAtOffset(offset, type, &a0, &a1), peer->textAtOffset(offset, type, &b0, &b1)) << type;
      EXPECT_EQ(std::make_pair(a0, a1), std::make_pair(b0, b1)) << type;
      EXPECT_EQ(own->textAfterOffset(offset, type, &a0, &a1), peer->textAfterOffset(offset, type, &b0, &b1)) << type;
      EXPECT_EQ(own->textBeforeOffset(offset, type, &a0, &a1), peer->textBeforeOffset(offset, type, &b0, &b1)) << type;
    }
    int p0 = 0, p1 = 0, l0 = 0, l1 = 0;
    const QString paragraph = own->textAtOffset(offset, QAccessible::ParagraphBoundary, &p0, &p1);
    const QString line = own->textAtOffset(offset, QAccessible::LineBoundary, &l0, &l1);
    EXPECT_FALSE(line.isEmpty());
    EXPECT_LT(line.size(), 200) << "a line, not the reply";
    EXPECT_GE(l0, p0);
    EXPECT_LE(l1, p1 + 1);
    EXPECT_TRUE(l0 <= offset && offset <= l1);
  }
}

// A reply opened again while a long one is still laid in, and back, and a view that goes while
// its reply is read: the window goes on, and the reply reads as Qt reads it.
TEST(MarkdownViewTest, AReplyOpenedWhileALongOneIsLaidInReadsWhole) {
  std::string single(3 * 1024 * 1024, 'x');
  for (std::size_t i = 0; i < single.size(); i += 97) single[i] = ' ';
  const std::string listed = "- 项\n- <div>\n- 再一项\n\n" + std::string(200000, 'y') + "\n";
  const auto first = std::make_shared<const std::string>(single);
  const auto second = std::make_shared<const std::string>(listed);
  Hosted host;
  MarkdownView& view = *host.view;
  for (int round = 0; round < 4; ++round) {
    view.setMarkdown(round % 2 ? second : first);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  view.setMarkdown(first);
  ASSERT_GE(settle(view), 0);
  EXPECT_EQ(view.toPlainText(), qtReading(QString::fromStdString(single)));
  for (int i = 0; i < 5; ++i) {
    auto* gone = new MarkdownView;
    gone->setMarkdown(first);
    QApplication::processEvents();
    delete gone;
  }
  QTest::qWait(300);
  view.setMarkdown(second);
  ASSERT_GE(settle(view), 0);
  EXPECT_EQ(view.toPlainText(), qtReading(QString::fromStdString(listed)));
}

}  // namespace
}  // namespace vellumar

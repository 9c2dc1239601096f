// The reply view lays any reply in by bounded parts, whatever its shape, and shows the same text
// whether it came whole (a stored reply) or grew fragment by fragment (a streaming one).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTest>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "shared/widgets/markdown_view.h"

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
struct Hosted {
  QScrollArea area;
  MarkdownView* view = new MarkdownView;
  explicit Hosted(int width = 700) {
    area.setWidgetResizable(true);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    layout->addStretch(1);
    area.setWidget(column);
    area.resize(width, 400);
    area.show();
  }
};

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

// The cells of every table row but the head rows a continued table repeats.
int bodyRows(const MarkdownView& view) {
  int rows = 0;
  for (QTextTable* table : tablesOf(view)) rows += table->rows() - 1;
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

// The height of all parts as laid out now.
int partsHeight(const MarkdownView& view) {
  int h = 0;
  for (int i = 0; i < view.partCount(); ++i) h += int(std::ceil(view.partDocument(i)->size().height()));
  return h;
}

// Each part is bounded: no more than a part's characters of the text (plus what it repeats of an
// open table or code block) and lines, and each cut moves on.
TEST(MarkdownViewTest, EveryShapeIsCutInBoundedParts) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    for (const bool whole : {true, false}) {
      int from = 0, parts = 0;
      MarkdownView::Open open;
      for (;;) {
        const MarkdownView::Cut cut = MarkdownView::nextCut(shape.text, from, open, whole);
        if (cut.to <= from) break;
        EXPECT_LE(cut.to - from, MarkdownView::kPartChars);
        EXPECT_LE(QStringView(shape.text).mid(from, cut.to - from).count(u'\n'), MarkdownView::kPartLines);
        // A table's rows cost more than lines of text: a part holds fewer of them.
        if (QLatin1String(shape.name) == QLatin1String("table")) {
          EXPECT_LE(QStringView(shape.text).mid(from, cut.to - from).count(u'\n'), MarkdownView::kPartRows + 2);
        }
        from = cut.to;
        open = cut.open;
        ++parts;
      }
      if (whole) {
        EXPECT_EQ(from, shape.text.size());
      }
      // A growing text keeps less than a part unsettled, shown as it is until more comes.
      if (!whole) {
        EXPECT_LT(shape.text.size() - from, MarkdownView::kPartChars);
      }
      EXPECT_GT(parts, 2);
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
      EXPECT_EQ(bodyRows(whole), 1000);
      EXPECT_EQ(bodyRows(grown), 1000);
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
    for (int i = 0, y = 0; i < view->partCount(); ++i) {
      const int h = int(std::ceil(view->partDocument(i)->size().height()));
      if (y + h > top) {
        first = view->partDocument(i);
        firstOnScreen = y - top;
        break;
      }
      y += h;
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
      int firstY = 0;
      for (int i = 0; i < firstIndex; ++i) firstY += int(std::ceil(view->partDocument(i)->size().height()));
      EXPECT_EQ(firstY - settledTop, firstOnScreen) << "the reader's place stays";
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
  QString shown;
  int rest = 0;
  const QString text = shapes()[4].text;
  for (int at = 0; at < text.size();) {
    const int next = std::min<int>(int(text.size()), at + 977);
    // Shown: up to `next`, its last 5 characters held back as the rest.
    const int keep = int(shown.size()) - rest;
    const int settledTo = std::max(at, next - 5);
    grown.growFrom(keep, QStringView(text).mid(keep, next - keep));
    shown = text.left(next);
    rest = next - settledTo;
    at = next;
    QApplication::processEvents();
  }
  ASSERT_GE(settle(grown), 0);
  Hosted wholeHost(600);
  MarkdownView& whole = *wholeHost.view;
  whole.setMarkdownText(text);
  ASSERT_GE(settle(whole), 0);
  EXPECT_EQ(grown.source(), text);
  EXPECT_EQ(grown.toPlainText(), whole.toPlainText());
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

// The reply view reads every construct of Markdown as Qt reads the whole reply in one document:
// each block and inline kind of CommonMark and of tables, task lists and strike-through, on its
// own, inside a quote and inside a list item, with a part's end on each of its lines (parts made
// far smaller than a reply's, so that every place a part may end is one), set whole and streamed
// in fragments. The view's text, a select-all copy and the text assistive technology reads are
// Qt's reading to the character.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "shared/widgets/markdown_reading.h"
#include "shared/widgets/markdown_view.h"
#include "support/markdown_view_host.h"

namespace vellumar {
namespace {

// One named Markdown sample; the name only labels failure messages.
struct Case {
  const char* name;
  std::string text;
};

// Constructs as a model writes them, in Chinese and in English.
std::vector<Case> constructs() {
  // Each sample mostly ends in a newline, but "single word" has none and "only blank" has no text,
  // so the edge cases of a last line without its end are covered too. The NUL sample is built by
  // concatenating a '\0' char, because a string literal holding it would be cut short when turned
  // into std::string.
  return {
      {"atx headings", "# 一级标题\n## 二级标题 ##\n### Third level ###   \n#### 四级\n##### five\n###### 六级标题\n#\n"},
      {"setext headings", "资产配置建议\n======\n\nMonthly budget\n---\n\n多行的\n标题文字\n===\n"},
      {"thematic breaks", "上文\n\n***\n---\n___\n * * *\n下文\n"},
      {"paragraphs", "第一段第一行，\n第一段第二行。\n\nSecond paragraph, one line.\n\n\n\n第三段。\n"},
      {"hard breaks", "两个空格结尾  \n下一行\\\n再下一行  \nlast line\n"},
      {"soft breaks", "应急金覆盖\n约 6 个月\n的支出\nand more\n"},
      {"indented code", "前文：\n\n    x = 1\n    y = 2\n\n    z = 3\n\n后文。\n"},
      {"fenced code", "```python\nrate = 0.035\n\nprint(rate * 100)\n```\n\n~~~\n月份 | 金额\n~~~\n"},
      {"fence with longer close", "````\n```\n内层\n```\n`````\n之后\n"},
      {"unclosed fence", "开头\n\n```sql\nSELECT * FROM ledger;\n\n-- 没有结束\n"},
      {"fence with tildes and info", "~~~ json {\"a\": 1}\n{\"预算\": 2000}\n~~~\n"},
      {"html block div", "<div>\n\n*Markdown*\n\n</div>\n\n尾段。\n"},
      {"html block comment", "<!-- 注释\n\n仍是注释 -->\n\n正文。\n"},
      {"html block script", "<script>\nvar x = 1;\n\nvar y = 2;\n</script>\n之后的段落\n"},
      {"html block other types", "<?php echo 1; ?>\n\n<!DOCTYPE html>\n\n<![CDATA[\n数据\n]]>\n\n<custom-tag>\n内容\n</custom-tag>\n"},
      {"html inline", "这是 <b>粗体</b> 和 <span style=\"color:red\">红字</span>，还有 <!-- 注释 --> 完。\n\n下一段。\n"},
      {"html inline break", "第一行<br>第二行\n\n后面的段落\n\n- 列表\n"},
      {"reference links", "看 [基金说明][1]，也看 [指数][] 和 [定投]。\n\n[1]: https://example.org/fund \"基金\"\n[指数]: <https://example.org/index>\n[定投]: https://example.org/plan\n  '计划'\n"},
      {"reference link used later", "[预算]: /budget\n\n第一段。\n\n第二段。\n\n第三段用到 [预算]。\n"},
      {"inline links", "[链接文字](https://example.org/a \"标题\") 和 [空]() 与 [尖括号](<https://example.org/b c>)\n"},
      {"images", "![图表 *说明*](chart.png \"标题\") 后文 ![ref][img]\n\n[img]: pic.png\n"},
      {"autolinks", "<https://example.org/a> 和 <user@example.org>，还有 www.example.org 与 https://example.org/x?y=1 以及 a.b@example.org。\n"},
      {"emphasis", "*斜体* _underline_ **粗体** __双下划线__ ***两者*** 中文*强调*中文 snake_case_name\n"},
      {"emphasis across lines", "这里*强调\n跨行*结束，**粗体\n也跨行**。\n"},
      {"strikethrough", "~~删除~~ 和 ~单个~ 与 ~~跨\n行~~\n"},
      {"code spans", "`510300` 和 ``含有`反引号`的`` 还有 ` 前后空格 ` 与 `跨\n行`\n"},
      {"backslash escapes", "\\*不是强调\\* \\# 不是标题 \\[不是链接\\] 1\\. 不是列表 \\\\ 反斜杠\n"},
      {"entities", "&amp; &lt;tag&gt; &copy; &#20013; &#x6587; &nbsp;空格 &unknown; &#0; &#xD800;\n"},
      {"mixed inline", "**重点**：每月定投 `2000` 元到 [沪深300](https://example.org/300)，*不要* ~~追涨~~。\n"},
      {"bullet list", "- 第一项\n- 第二项\n- 第三项\n"},
      {"bullet marks", "* 星号\n* 项\n\n+ 加号\n+ 项\n\n- 减号\n"},
      {"ordered list", "1. 第一步\n2. 第二步\n3. 第三步\n"},
      {"ordered start and paren", "3) 从三开始\n4) 第四\n\n7. 七\n8. 八\n"},
      {"loose list", "- 第一项\n\n- 第二项\n\n  第二项的第二段\n\n- 第三项\n"},
      {"nested lists", "- 一\n  - 一点一\n    1. 编号甲\n    2. 编号乙\n  - 一点二\n- 二\n  1. 子项\n"},
      {"empty items", "-\n  内容在下一行\n- \n-   多空格\n1.\n"},
      {"task list", "- [ ] 每月定投 2000 元\n- [x] 建立应急金\n- [X] 还清信用卡\n- 普通项\n"},
      {"list with code", "1. 步骤：\n\n   ```bash\n   ls -l\n   ```\n\n2. 下一步\n\n       缩进代码\n"},
      {"list interrupting paragraph", "段落文字\n- 列表打断段落\n段落文字\n2. 不能打断\n1. 可以打断\n"},
      {"list items with numbers other than one", "预算说明\n\n10. 第十\n11. 第十一\n\n   续段\n12. 第十二\n"},
      {"blockquote", "> 引用第一行\n> 引用第二行\n>\n> 第二段\n"},
      {"nested blockquote", "> 外层\n>> 内层\n>>> 第三层\n> 回到外层？\n"},
      {"lazy continuation", "> 引用开始\n懒惰的续行\n> 继续\n\n正文。\n"},
      {"blockquote with blocks", "> # 标题\n> - 列表\n> - 项\n>\n> ```\n> 代码\n> ```\n> | 列 | 值 |\n> |---|---|\n> | a | b |\n"},
      {"table", "| 资产 | 当前 | 建议 |\n|---|---:|:---:|\n| 现金 | 20% | 15% |\n| 股票 | 30% | 45% |\n| 债券 | 50% | 40% |\n"},
      {"table with inline", "| 名称 | 说明 |\n|:--|--:|\n| **粗** | `code` |\n| [链接](https://example.org) | a \\| b |\n| ~~删~~ | *斜* |\n"},
      {"table uneven rows", "| a | b | c |\n|---|---|---|\n| 1 |\n| 1 | 2 | 3 | 4 |\n|  | 空 |  |\n"},
      {"table without pipes at ends", "月份 | 收入\n--- | ---\n1 | 2\n3 | 4\n"},
      {"table then paragraph", "| x | y |\n|---|---|\n| 1 | 2 |\n紧接的一行\n\n之后\n"},
      {"table in list", "- 表格：\n\n  | 列 | 值 |\n  |---|---|\n  | 1 | 2 |\n  | 3 | 4 |\n- 下一项\n"},
      {"not a table", "| 只有一行 |\n\n|---|\n| 没有表头 |\n"},
      {"setext after list", "- 项\n---\n\n文字\n- - -\n"},
      {"heading interrupting paragraph", "段落\n# 标题打断\n段落\n```\n代码打断\n```\n"},
      {"link reference definitions only", "[a]: /a\n[b]: /b \"B\"\n\n[c]:\n/c\n"},
      {"numbers that look like lists", "2024. 年是一个年份\n\n1) 第一\n\n+ 加号\n\n123456789. 太长\n"},
      {"long line", std::string("一行很长的文字，") + std::string(3000, 'x') + " *强调* **粗** `代码` 结束。\n"},
      {"nul and ill-formed utf-8", std::string("空字符") + '\0' + "之后 \xFF\xFE 坏字节 \xE4\xB8 半个字符\n\n下一段\n"},
      {"carriage returns", "Windows 行尾\r\n第二行\r\n\r\n- 项\r\n- 项\r\n"},
      {"tabs", "\t缩进的代码\n-\t项\n>\t引用\n"},
      {"trailing spaces and blank end", "文字   \n\n\n\n"},
      {"only blank", "\n\n\n"},
      {"single word", "好"},
  };
}

// Where a construct stands: alone, inside a quote, inside a list item.
std::string placed(const std::string& text, int where) {
  // Top level: the text sits between two paragraphs. The added "\n" turns a sample's final newline
  // into a blank line, so the closing paragraph starts a new block; "好" has no newline, so
  // "结尾的一段。" is read as a continuation of its paragraph.
  if (where == 0) return "开头的一段。\n\n" + text + "\n结尾的一段。\n";
  // A quote or a list item starts with a paragraph of its own, followed by a blank line inside the
  // same container.
  std::string out = where == 1 ? "> 引用里的前文。\n>\n" : "- 列表项里的前文。\n\n";
  // Splits the sample at '\n' and prefixes every line, so "a\n\nb\n" in a quote becomes "> a\n>
  // \n> b\n"; a final newline ends the loop without adding an empty line, and a last line without
  // one still gets one.
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    // Two spaces are the width of "- ", so each line stays inside the list item rather than ending
    // it.
    out += where == 1 ? "> " : "  ";
    out += text.substr(at, nl - at);
    out += '\n';
    at = nl + 1;
  }
  // A closing paragraph inside the container, after a blank line of that container.
  out += where == 1 ? ">\n> 引用里的后文。\n" : "\n  列表项里的后文。\n";
  return out;
}

// Qt's own reading of the whole Markdown in one document.
QString qtReading(const std::string& markdown) {
  // The size is passed explicitly so an embedded NUL and the bytes after it reach Qt instead of
  // ending the string there.
  QTextDocument doc;
  doc.setMarkdown(QString::fromUtf8(markdown.data(), qsizetype(markdown.size())));
  return doc.toPlainText();
}

// A view at 600 by 300 inside the support host; each reply gets a fresh one, so no state carries
// from one reply to the next.
struct Hosted : testing::HostedMarkdownView {
  Hosted() : HostedMarkdownView(600, 300) {}
};

// Pumps events until the view stops importing, giving up after 100000 rounds; a false result makes
// the caller's ASSERT stop the test rather than compare a half-built view.
bool settle(MarkdownView& view) {
  for (int i = 0; i < 100000 && view.importing(); ++i) QApplication::processEvents();
  return !view.importing();
}

// Streams `text` in fragments of varying size (a character may be cut across two).
void stream(MarkdownView& view, const std::string& text) {
  // Fragment sizes run 1 + (i * 7) % 23, so 1, 8, 15, 22, 6, … between 1 and 23, capped by what is
  // left; they fall at arbitrary bytes, splitting multibyte characters and Markdown marks.
  std::size_t at = 0;
  for (int i = 0; at < text.size(); ++i) {
    const std::size_t n = std::min<std::size_t>(text.size() - at, 1 + (i * 7) % 23);
    // Each fragment is given with its byte offset in the whole text.
    view.growFrom(at, std::string_view(text).substr(at, n));
    at += n;
    // Events run after every third fragment, so some imports start while more text is still
    // arriving and others see several fragments at once.
    if (i % 3 == 0) QApplication::processEvents();
  }
  // The whole text is handed over at the end, as a reply would be once complete.
  view.finishGrowing(std::make_shared<const std::string>(text));
}

// Makes failure messages readable: newlines print as "\n", and control characters, U+FFFD and code
// points from U+E000 to U+F8FF print as hex in angle brackets, e.g. a tab as "<9>".
std::string visible(const QString& s) {
  std::string out;
  for (const QChar c : s) {
    if (c == u'\n')
      out += "\\n";
    else if (c.unicode() < 0x20 || c.unicode() == 0xFFFD || (c.unicode() >= 0xE000 && c.unicode() < 0xF900))
      out += "<" + QString::number(c.unicode(), 16).toStdString() + ">";
    else
      out += QString(c).toStdString();
  }
  return out;
}

// Part limits that make a part end at every place one may: before each block, each row, inside
// each text (pieces of a few bytes).
struct Spacing {
  const char* name;
  // Passed as is to MarkdownView::setLimits; the name says where parts are meant to end.
  MarkdownView::Limits limits;
};
std::vector<Spacing> spacings() {
  return {{"every block", {1 << 20, 1, 1, 1 << 20}},
          {"every second block", {1 << 20, 2, 2, 1 << 20}},
          {"every third block", {1 << 20, 3, 3, 1 << 20}},
          {"pieces of 5 bytes", {1, 1, 1, 5}},
          {"pieces of 13 bytes", {1 << 20, 4, 2, 13}}};
}

// Sets the view's part limits for one scope and restores the defaults ({}) in the destructor, so
// an ASSERT that returns from the test early still leaves no small limits behind for later tests.
struct LimitsFor {
  explicit LimitsFor(const MarkdownView::Limits& l) { MarkdownView::setLimits(l); }
  ~LimitsFor() { MarkdownView::setLimits({}); }
};

// Every sample, in every place, under every spacing, set whole and streamed: the sample count
// times 3 times 5 times 2 replies, each compared three ways.
TEST(MarkdownConformanceTest, EveryConstructReadsAsQtReadsTheWholeReply) {
  int total = 0, differ = 0;
  // Indexed by the same number placed() takes: 0 top level, 1 quote, 2 list item.
  const char* const places[] = {"top level", "in a quote", "in a list item"};
  for (const Spacing& spacing : spacings()) {
    // Limits apply to every view made in this spacing's iteration and end with it.
    LimitsFor limits(spacing.limits);
    for (const Case& c : constructs()) {
      for (int where = 0; where < 3; ++where) {
        const std::string text = placed(c.text, where);
        // Qt's reading is computed once per placed text and serves as the expected value for both
        // the whole and the streamed view.
        const QString reading = qtReading(text);
        for (const bool streamed : {false, true}) {
          Hosted host;
          MarkdownView& view = *host.view;
          if (streamed)
            stream(view, text);
          else
            view.setMarkdown(std::make_shared<const std::string>(text));
          ASSERT_TRUE(settle(view));
          ++total;
          const QString shown = view.toPlainText();
          // A select-all copy must give the same text as the view shows, not a rendering of its
          // own.
          view.selectAll();
          std::unique_ptr<QMimeData> mime(view.createMimeDataFromSelection());
          // The accessible text is read from 0 to its character count; with no accessible or text
          // interface it stays empty, which counts as a difference.
          QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&view);
          QAccessibleTextInterface* t = a ? a->textInterface() : nullptr;
          const QString read = t ? t->text(0, t->characterCount()) : QString();
          // A reply passes only when all three readings equal Qt's to the character.
          const bool same = shown == reading && mime->text() == reading && read == reading;
          if (!same) {
            ++differ;
            // Only the first 12 differences print in full; the rest are counted, so one broken
            // construct cannot flood the output across every spacing and place.
            if (differ <= 12)
              ADD_FAILURE() << c.name << ", " << places[where] << ", " << spacing.name << (streamed ? ", streamed" : ", whole")
                            << "\n  qt:   " << visible(reading) << "\n  view: " << visible(shown)
                            << "\n  copy: " << visible(mime->text()) << "\n  a11y: " << visible(read);
          }
        }
      }
    }
  }
  // The summary prints even when all pass, showing how many replies were compared.
  std::printf("[ conformance ] %zu constructs x 3 places x %zu spacings x whole/streamed: %d replies, %d differ\n",
              constructs().size(), spacings().size(), total, differ);
  EXPECT_EQ(differ, 0);
}

// The document of a reply laid in as one part is Qt's, block by block: its text, its block's
// formats (heading, quote, code, list and its indent, a task's mark) and each run's character
// format (weight, slant, underline, strike-through, link, fixed pitch).
TEST(MarkdownConformanceTest, TheBuilderMakesQtsDocument) {
  // Compares the builder with Qt for each sample and place in a single part, with no spacings and
  // no streaming.
  int differ = 0;
  for (const Case& c : constructs()) {
    for (int where = 0; where < 3; ++where) {
      const std::string text = placed(c.text, where);
      QTextDocument qt;
      qt.setMarkdown(QString::fromUtf8(text.data(), qsizetype(text.size())));
      QTextDocument own;
      {
        markdown::Builder b(own.defaultFont());
        QTextCursor edit(&own);
        edit.beginEditBlock();
        b.begin(&own, {});
        // The events of one reading of the whole text are fed to the builder one by one, in order.
        const auto reading = markdown::read(text.data(), 0, 0, text.size());
        markdown::EventReader r(reading->events, text.data(), 0);
        markdown::Event e;
        while (r.next(e)) b.feed(e);
        edit.endEditBlock();
      }
      std::string why;
      // Only the first difference is kept: each later check, and both walks below, run only while
      // why is still empty.
      if (qt.toPlainText() != own.toPlainText()) why = "text";
      if (why.empty() && qt.blockCount() != own.blockCount()) why = "blocks";
      // Blocks are walked in pairs; equal block counts were checked just above.
      for (QTextBlock x = qt.begin(), y = own.begin(); why.empty() && x.isValid() && y.isValid(); x = x.next(), y = y.next()) {
        const QTextBlockFormat f = x.blockFormat(), g = y.blockFormat();
        // Heading level, quote depth, code fence, task mark, indent, margins and whether lines may
        // break must all match.
        if (f.headingLevel() != g.headingLevel() || f.intProperty(QTextFormat::BlockQuoteLevel) != g.intProperty(QTextFormat::BlockQuoteLevel) ||
            f.stringProperty(QTextFormat::BlockCodeFence) != g.stringProperty(QTextFormat::BlockCodeFence) ||
            f.marker() != g.marker() || f.indent() != g.indent() || f.leftMargin() != g.leftMargin() ||
            f.topMargin() != g.topMargin() || f.nonBreakableLines() != g.nonBreakableLines())
          why = "block format of \"" + x.text().toStdString() + "\"";
        else if (bool(x.textList()) != bool(y.textList()) ||
                 (x.textList() && (x.textList()->format().indent() != y.textList()->format().indent() ||
                                   x.textList()->format().style() != y.textList()->format().style() ||
                                   x.textList()->itemNumber(x) != y.textList()->itemNumber(y))))
          why = "list of \"" + x.text().toStdString() + "\"";
        // Runs are compared pair by pair, so a different split of the same text shows up at the
        // first pair whose texts differ.
        for (auto i = x.begin(), j = y.begin(); why.empty() && !i.atEnd() && !j.atEnd(); ++i, ++j) {
          const QTextCharFormat a = i.fragment().charFormat(), b = j.fragment().charFormat();
          if (i.fragment().text() != j.fragment().text() || a.fontWeight() != b.fontWeight() || a.fontItalic() != b.fontItalic() ||
              a.fontUnderline() != b.fontUnderline() || a.fontStrikeOut() != b.fontStrikeOut() ||
              a.anchorHref() != b.anchorHref() || a.fontFixedPitch() != b.fontFixedPitch() || a.isImageFormat() != b.isImageFormat() ||
              a.foreground() != b.foreground() || a.toolTip() != b.toolTip())
            why = "run \"" + i.fragment().text().toStdString() + "\" / \"" + j.fragment().text().toStdString() + "\"";
        }
      }
      // As above, only the first 12 failing samples are described; all are counted.
      if (!why.empty()) {
        ++differ;
        if (differ <= 12) ADD_FAILURE() << c.name << " (place " << where << "): " << why;
      }
    }
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace vellumar


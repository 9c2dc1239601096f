/*
 * Draws one diary entry as a fixed-layout card and predicts its height without building it. The
 * constructor lays out the head, the optional title, the body label and the optional foot; the
 * body text itself is filled in only in resizeEvent, once the width is known, through bodyLines.
 * heightFor adds up the same constants and line count that the constructor and resizeEvent use, so
 * the two must change together.
 */
#include "features/memo/ui/memo_card.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QFontMetrics>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/utils/month.h"
#include "features/memo/domain/memo_texts.h"
#include "shared/widgets/accessible.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

// The card's fixed measures, so that its height is known before it is built.
constexpr int kPadX = 16, kPadY = 12, kSpacing = 4;
constexpr int kHeadHeight = 32, kTitleHeight = 24, kBodyLineHeight = 20, kFootHeight = 18;

QFont bodyFont() {
  QFont f = QApplication::font();
  f.setPixelSize(typescale::kBodyMedium);
  return f;
}

QLabel* chip(const QString& text) {
  auto* l = new QLabel(text);
  l->setObjectName(QStringLiteral("memoChip"));
  l->setProperty("role", "compactChip");
  return l;
}

QToolButton* iconButton(const QString& icon, const QString& tip, const char* name) {
  auto* b = new QToolButton;
  b->setObjectName(QString::fromLatin1(name));
  b->setIcon(materialIcon(icon, &ColorScheme::onSurfaceVariant, 20));
  b->setIconSize(QSize(20, 20));
  setIconAction(b, tip);
  b->setFixedSize(kHeadHeight, kHeadHeight);
  return b;
}

}  // namespace

// Lays the body out at the width with QTextLayout but keeps only two lines: the first as laid out,
// the second as everything after it, flattened and elided. Example: "a\nb\nc" at a wide width
// gives "a" and "b c", with lineCount 2.
QString MemoCard::bodyLines(const QString& body, int textWidth, int* lineCount) {
  QString text = body;
  // QTextLayout breaks lines at LineSeparator, so hard newlines start a new layout line.
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  const QFont font = bodyFont();
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  int second = -1;
  for (int i = 0; i < 2; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // Clamped to 1 so a zero or negative text width never reaches the layout.
    line.setLineWidth(std::max(textWidth, 1));
    if (i == 0) lines << text.mid(line.textStart(), line.textLength());
    else second = line.textStart();
  }
  layout.endLayout();
  if (second >= 0) {
    // The rest of the body on the second line, cut where it no longer fits.
    QString rest = text.mid(second);
    // Later hard breaks become spaces, so the rest elides as one run.
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, std::max(textWidth, 1));
  }
  // Drops the separator that a hard break leaves at the end of the first line.
  for (QString& l : lines) l.remove(QChar::LineSeparator);
  // At least 1, so an empty body still reserves one line of height.
  if (lineCount) *lineCount = std::max<int>(1, int(lines.size()));
  return lines.join(QLatin1Char('\n'));
}

int MemoCard::heightFor(const InvestmentMemo& memo, const std::optional<std::string>& accountName, int width) {
  int lines = 1;
  bodyLines(qs(memo.body), width - 2 * kPadX, &lines);
  int h = 2 * kPadY + kHeadHeight + kSpacing + lines * kBodyLineHeight;
  if (memo.title) h += kTitleHeight + kSpacing;
  if (!memoFootLine(accountName, memo.symbol).empty()) h += kSpacing + kFootHeight;
  return h;
}

// body_ is kept so that resizeEvent can re-wrap it at each new width.
MemoCard::MemoCard(const InvestmentMemo& memo, const std::optional<std::string>& accountName,
                   std::function<void()> onEdit, std::function<void()> onDelete, QWidget* parent)
    : QFrame(parent), body_(qs(memo.body)) {
  setObjectName(QStringLiteral("memoCard"));
  setProperty("role", "card");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(kPadX, kPadY, kPadX, kPadY);
  col->setSpacing(kSpacing);

  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  time_ = new QLabel(qs(formatDateTime(memo.occurredAt.toLocal())));
  time_->setProperty("role", "bodySmall");
  head->addWidget(time_);
  chips_ << chip(labelOf(memo.kind));
  if (memo.archived) chips_ << chip(QStringLiteral("已归档"));
  for (QLabel* c : chips_) head->addWidget(c);
  head->addStretch(1);
  edit_ = iconButton(QStringLiteral("edit"), QStringLiteral("编辑"), "editMemoButton");
  delete_ = iconButton(QStringLiteral("delete_outline"), QStringLiteral("删除"), "deleteMemoButton");
  connect(edit_, &QToolButton::clicked, this, [onEdit] { onEdit(); });
  connect(delete_, &QToolButton::clicked, this, [onDelete] { onDelete(); });
  head->addWidget(edit_);
  head->addWidget(delete_);
  auto* headBox = new QWidget;
  headBox->setFixedHeight(kHeadHeight);
  headBox->setLayout(head);
  // Zero margins so the fixed headBox height is exactly kHeadHeight, as heightFor assumes.
  head->setContentsMargins(0, 0, 0, 0);
  col->addWidget(headBox);

  if (memo.title) {
    title_ = new QLabel(qs(*memo.title));
    title_->setObjectName(QStringLiteral("memoTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setProperty("role", "titleMedium");
    title_->setFixedHeight(kTitleHeight);
    col->addWidget(title_);
  }
  bodyLabel_ = new QLabel;
  bodyLabel_->setObjectName(QStringLiteral("memoBody"));
  bodyLabel_->setTextFormat(Qt::PlainText);
  bodyLabel_->setProperty("role", "rowTitle");
  bodyLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  col->addWidget(bodyLabel_);
  const std::string foot = memoFootLine(accountName, memo.symbol);
  if (!foot.empty()) {
    foot_ = new QLabel(qs(foot));
    foot_->setObjectName(QStringLiteral("memoFoot"));
    foot_->setTextFormat(Qt::PlainText);
    foot_->setProperty("role", "captionOutline");
    foot_->setFixedHeight(kFootHeight);
    col->addWidget(foot_);
  }
  col->addStretch(1);
}

void MemoCard::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  int lines = 1;
  // Re-wrapped at every resize, and the label's fixed height is set from the line count, matching
  // heightFor.
  bodyLabel_->setText(bodyLines(body_, width() - 2 * kPadX, &lines));
  bodyLabel_->setFixedHeight(lines * kBodyLineHeight);
}

QString MemoCard::timeText() const { return time_->text(); }
// Null-checked: title_ and foot_ exist only when the entry had a title or a foot line.
QString MemoCard::titleText() const { return title_ ? title_->text() : QString(); }
QString MemoCard::bodyText() const { return bodyLabel_->text(); }
QString MemoCard::footText() const { return foot_ ? foot_->text() : QString(); }

QStringList MemoCard::chipTexts() const {
  QStringList out;
  for (QLabel* c : chips_) out << c->text();
  return out;
}

}  // namespace vellumar

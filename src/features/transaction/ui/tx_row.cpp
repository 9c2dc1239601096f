/*
 * Shows one transaction as a row of the list, and the band above each day's rows. TxRowText builds
 * the title and subtitle strings from the record, the account map and the optional masked names,
 * without any widget. TxRow shows those strings in ElidedLabels, between a type icon on one side
 * and the amount and a menu button on the other. A left click on the row and the menu's "编辑"/"删除"
 * both go through choose, which hands a copy of the record to the owner's handler. DayHeader shows
 * the day's label and its nonzero income and expense totals on a half-transparent band.
 */
#include "features/transaction/ui/tx_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/widgets/accessible.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "core/utils/text.h"
#include "shared/widgets/tx_amount_text.h"

namespace vellumar {

namespace {

// A one-line label that ends in an ellipsis when its text does not fit.
class ElidedLabel : public QLabel {
 public:
  ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
    setTextFormat(Qt::PlainText);
    // The Ignored horizontal policy lets the layout make the label narrower than its text, so the
    // row elides the text instead of growing wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(text);
    QLabel::setText(text);
  }
  const QString& fullText() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    // Elides from full_, not from the text now shown, so widening the row brings back characters
    // cut off earlier.
    QLabel::setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
  }

 private:
  QString full_;
};

// Expense leaves the switch and takes the fallback icon, as does any value outside the enum.
QString iconNameOf(TxType type) {
  switch (type) {
    case TxType::transfer: return QStringLiteral("swap_horiz");
    case TxType::income: return QStringLiteral("north_east");
    case TxType::expense: break;
  }
  return QStringLiteral("south_east");
}

}  // namespace

std::optional<std::string> TxRowText::nameOf(std::optional<int64_t> accountId, const AccountMap& accounts,
                                              const MaskedNames& names) {
  // An id that is absent gives nothing; title puts in "?" itself.
  if (!accountId) return std::nullopt;
  // A masked name wins; an id missing from the mask falls back to the real account name.
  if (names) {
    auto it = names->find(*accountId);
    if (it != names->end()) return it->second;
  }
  auto it = accounts.find(*accountId);
  if (it != accounts.end()) return it->second.name;
  return std::nullopt;
}

std::string TxRowText::title(const TxRecord& r, const CategoryTree* tree, const AccountMap& accounts,
                             const MaskedNames& names) {
  // Example: a transfer from "现金" to an account found in neither map reads "转账：现金 → ?".
  if (r.type == TxType::transfer)
    return "转账：" + nameOf(r.accountId, accounts, names).value_or("?") + " → " +
           nameOf(r.toAccountId, accounts, names).value_or("?");
  if (!tree) return {};
  return tree->fullName(r.categoryId);
}

std::string TxRowText::subtitle(const TxRecord& r, const AccountMap& accounts, const MaskedNames& names) {
  std::vector<std::string> parts;
  auto add = [&](const std::optional<std::string>& s) {
    // Absent and empty strings are both skipped, so separators never double; counterparty "食堂",
    // empty note and account "现金" give "食堂 · 现金".
    if (s && !s->empty()) parts.push_back(*s);
  };
  add(r.counterparty);
  add(r.note);
  // A transfer's title already names both accounts, so its subtitle leaves the account out.
  if (r.type != TxType::transfer) add(nameOf(r.accountId, accounts, names));
  return text::join(parts, " · ");
}

TxRow::TxRow(const TxRecord& record, const CategoryTree* tree, const AccountMap& accounts, const MaskedNames& names,
             std::function<void(const TxRecord&)> onEdit, std::function<void(const TxRecord&)> onDelete,
             QWidget* parent)
    : QWidget(parent), record_(record), onEdit_(std::move(onEdit)), onDelete_(std::move(onDelete)) {
  setObjectName(QStringLiteral("txRow"));
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 8, 0);
  row->setSpacing(16);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("txTypeIcon"));
  icon->setProperty("iconName", iconNameOf(record.type));
  setIconPicture(icon, iconNameOf(record.type), &ColorScheme::onSurfaceVariant, 20);
  icon->setFixedSize(20, 20);
  row->addWidget(icon);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  texts->setContentsMargins(0, 0, 0, 0);
  title_ = new ElidedLabel(QString::fromStdString(TxRowText::title(record, tree, accounts, names)), this);
  title_->setObjectName(QStringLiteral("txTitle"));
  title_->setProperty("role", "rowTitle");
  texts->addStretch(1);
  texts->addWidget(title_);
  subtitleText_ = QString::fromStdString(TxRowText::subtitle(record, accounts, names));
  // The second label exists only for a non-empty subtitle; otherwise subtitle_ stays null.
  if (!subtitleText_.isEmpty()) {
    subtitle_ = new ElidedLabel(subtitleText_, this);
    subtitle_->setObjectName(QStringLiteral("txSubtitle"));
    subtitle_->setProperty("role", "rowSubtitle");
    texts->addWidget(subtitle_);
  }
  texts->addStretch(1);
  row->addLayout(texts, 1);

  row->addWidget(new TxAmountText(record.type, record.amountMinor, record.currency, typescale::kBodyMedium, this));

  more_ = new QToolButton(this);
  more_->setObjectName(QStringLiteral("txMore"));
  more_->setToolTip(QStringLiteral("更多"));
  setIconAction(more_, QStringLiteral("更多操作"));
  more_->setIcon(materialIcon(QStringLiteral("more_vert"), &ColorScheme::onSurfaceVariant, 18));
  more_->setIconSize(QSize(18, 18));
  more_->setFixedSize(26, 26);
  // InstantPopup opens the menu as soon as the button is pressed.
  more_->setPopupMode(QToolButton::InstantPopup);
  more_->setProperty("role", "more");
  auto* menu = new QMenu(more_);
  // Each action carries "edit" or "delete" as data, which triggered hands to choose, the same path
  // a row click takes.
  menu->addAction(QStringLiteral("编辑"))->setData(QStringLiteral("edit"));
  menu->addAction(QStringLiteral("删除"))->setData(QStringLiteral("delete"));
  connect(menu, &QMenu::triggered, this, [this](QAction* a) { choose(a->data().toString()); });
  more_->setMenu(menu);
  row->addWidget(more_);
  // A click on the row edits it: a screen reader meets it as an entry of the list, named by what
  // it shows; its menu button is its Tab stop.
  setAccessibleRole(this, QAccessible::ListItem);
  // The accessible name joins title, subtitle and amount text with a full-width comma; findChild
  // finds the TxAmountText added above.
  QStringList said = {title()};
  if (!subtitleText_.isEmpty()) said << subtitleText_;
  if (auto* amount = findChild<TxAmountText*>()) said << amount->text();
  setAccessibleName(said.join(QStringLiteral("，")));
}

// Gives the full text, not the elided one shown; the cast holds because the constructor always
// builds title_ as an ElidedLabel.
QString TxRow::title() const { return static_cast<ElidedLabel*>(title_)->fullText(); }
QString TxRow::subtitle() const { return subtitleText_; }

void TxRow::choose(const QString& value) {
  // Copies: the handler may replace the list, and with it this row.
  const TxRecord record = record_;
  if (value == QLatin1String("edit")) {
    // The handler is copied too, so it stays alive if the row is destroyed during its own call.
    if (auto fn = onEdit_) fn(record);
  } else if (value == QLatin1String("delete")) {
    if (auto fn = onDelete_) fn(record);
  }
}

void TxRow::mouseReleaseEvent(QMouseEvent* event) {
  // Only a left-button release inside the row edits it, so a press dragged out of the row does
  // nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    event->accept();
    choose(QStringLiteral("edit"));
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void TxRow::enterEvent(QEnterEvent* event) {
  // paintEvent draws the tint only while hover_ is set; update() repaints at once on entering and
  // leaving.
  hover_ = true;
  update();
  QWidget::enterEvent(event);
}

void TxRow::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QWidget::leaveEvent(event);
}

void TxRow::paintEvent(QPaintEvent*) {
  if (!hover_) return;
  QPainter p(this);
  QColor hover = currentTheme().scheme.onSurface;
  // The hover tint is the theme's onSurface colour at 6% opacity over the row.
  hover.setAlphaF(0.06f);
  p.fillRect(rect(), hover);
}

DayHeader::DayHeader(const DateTime& day, const TxTotals& totals, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("dayHeader"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(12);
  label_ = new QLabel(QString::fromStdString(dayHeaderLabel(day)), this);
  label_->setObjectName(QStringLiteral("dayLabel"));
  label_->setTextFormat(Qt::PlainText);
  label_->setProperty("role", "dayLabel");
  row->addWidget(label_);
  row->addStretch(1);
  // Totals are in the ledger's base currency: shown without a currency symbol.
  if (totals.income > 0) row->addWidget(new TxAmountText(TxType::income, totals.income, "CNY", 12, this));
  // Each total shows only when above zero, income added first; a day with only expenses shows one
  // amount.
  if (totals.expense > 0) row->addWidget(new TxAmountText(TxType::expense, totals.expense, "CNY", 12, this));
}

QString DayHeader::label() const { return label_->text(); }

QStringList DayHeader::amountTexts() const {
  QStringList out;
  for (auto* t : findChildren<TxAmountText*>()) out << t->text();
  return out;
}

void DayHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor bg = currentTheme().scheme.surfaceContainerHighest;
  // When the scheme has no valid surfaceContainerHighest the band uses surface; either one is
  // drawn at half opacity.
  if (!bg.isValid()) bg = currentTheme().scheme.surface;
  bg.setAlphaF(0.5f);
  p.fillRect(rect(), bg);
}

}  // namespace vellumar

#include "features/account/ui/balance_update_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "shared/state/app_state.h"
#include "features/account/data/account_repository.h"
#include "core/money/decimal.h"
#include "core/money/money.h"
#include "core/utils/text.h"
#include "features/account/domain/holdings.h"
#include "features/account/ui/form_field.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/money_field.h"

namespace vellumar {

namespace {
// Plain text for an editable amount: no grouping, never masked.
QString plainAmount(int64_t minor) { return QString::fromStdString(Money::format(minor, MoneyFormat{.raw = true, .thousands = false})); }
}  // namespace

BalanceUpdateDialog::BalanceUpdateDialog(AppState& state, Account account, QWidget* parent)
    : QDialog(parent), state_(state), account_(std::move(account)) {
  hasQuantity_ = Decimal::parse(account_.quantity ? std::string_view(*account_.quantity) : std::string_view()).has_value();
  setObjectName(QStringLiteral("balanceUpdateDialog"));
  const QString title = QStringLiteral("盘点：") + QString::fromStdString(account_.name);
  setWindowTitle(title);
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 16);
  outer->setSpacing(16);
  auto* titleLabel = new QLabel(title, this);
  titleLabel->setProperty("role", "dialogTitle");
  titleLabel->setTextFormat(Qt::PlainText);
  outer->addWidget(titleLabel);

  auto* content = new QWidget(this);
  content->setFixedWidth(360);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* current = new QLabel(QStringLiteral("当前记录：") +
                                 QString::fromStdString(Money::formatWithCurrency(account_.balanceMinor, account_.currency)),
                             content);
  current->setObjectName(QStringLiteral("currentRecord"));
  current->setTextFormat(Qt::PlainText);
  col->addWidget(current);
  col->addSpacing(12);

  if (hasQuantity_) {
    // Only a number is kept as the latest price; anything else is refused under the field.
    price_ = new FormTextField(QStringLiteral("最新单价（持有 ") + QString::fromStdString(*account_.quantity) + QStringLiteral("）"),
                               {}, validateOptionalDecimal, content);
    price_->setObjectName(QStringLiteral("priceField"));
    price_->setText(QString::fromStdString(account_.latestPrice.value_or("")));
    col->addWidget(price_);
    col->addSpacing(12);
  }

  MoneyFieldOptions opts;
  opts.allowZero = true;
  opts.allowNegative = true;
  opts.autofocus = !hasQuantity_;
  opts.suffix = QString::fromStdString(account_.currency);
  opts.onSubmit = [this] { save(); };
  value_ = new MoneyField(account_.kind == AccountKind::liability ? QStringLiteral("实际欠款") : QStringLiteral("实际余额 / 市值"),
                          opts, content);
  value_->setObjectName(QStringLiteral("valueField"));
  value_->setText(plainAmount(account_.balanceMinor));
  col->addWidget(value_);
  col->addSpacing(8);
  auto* note = new QLabel(QStringLiteral("只改余额，不生成收支流水；用于月底对账和更新投资市值。"), content);
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  note->setStyleSheet(QStringLiteral("font-size: 12px;"));
  col->addWidget(note);
  outer->addWidget(content);

  if (price_) {
    connect(price_->edit(), &QLineEdit::textChanged, this, [this](const QString& text) {
      if (const auto v = holdingValueMinor(account_.quantity, text.toStdString())) value_->setText(plainAmount(*v));
    });
    QTimer::singleShot(0, price_->edit(), [e = price_->edit()] { e->setFocus(); });
  }

  auto [cancel, ok] = addDialogButtons(this, outer, QStringLiteral("保存"));
  ok->setObjectName(QStringLiteral("saveButton"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, [this] { save(); });
}

bool BalanceUpdateDialog::save() {
  bool valid = value_->validate();
  if (price_) valid = price_->validate() && valid;
  if (!valid) return false;
  const int64_t balance = *Money::parse(value_->text().toStdString());
  std::optional<std::string> price;
  if (price_) {
    std::string t = text::trim(price_->text().toStdString());
    if (!t.empty()) price = std::move(t);
  }
  // A failure keeps the dialog open; it is reported, never fatal.
  if (!runWithToast(this, [&] { AccountRepository(state_.database()).setBalance(account_.id, balance, price); })) return false;
  accept();
  return true;
}

void showBalanceUpdate(QWidget* context, AppState& state, const Account& account) {
  BalanceUpdateDialog dlg(state, account, context ? context->window() : nullptr);
  dlg.exec();
}

}  // namespace vellumar

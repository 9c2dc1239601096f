#include "features/account/ui/balance_update_dialog.h"

#include "core/db/table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/db/app_database.h"
#include "core/db/table.h"
#include "core/money/decimal.h"
#include "core/money/minor_units.h"
#include "core/money/money.h"
#include "core/utils/text.h"
#include "features/account/data/account_repository.h"
#include "features/account/domain/holdings.h"
#include "shared/state/app_state.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/money_field.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

BalanceUpdateDialog::BalanceUpdateDialog(AppState& state, Account account, QWidget* parent)
    : FormDialog(parent, QStringLiteral("盘点：") + qs(account.name), 360), state_(state), account_(std::move(account)) {
  hasQuantity_ = Decimal::parse(account_.quantity ? std::string_view(*account_.quantity) : std::string_view()).has_value();
  setObjectName(QStringLiteral("balanceUpdateDialog"));
  bodyLayout()->setSpacing(0);

  auto* current = add(new QLabel(QStringLiteral("当前记录：") +
                                 qs(Money::formatWithCurrency(account_.balanceMinor, account_.currency))));
  current->setObjectName(QStringLiteral("currentRecord"));
  current->setTextFormat(Qt::PlainText);
  addGap(12);

  if (hasQuantity_) {
    // Only a number of at least 0 is made the latest price; anything else is refused under the
    // field, in the declaration's words. The price the account holds passes as it is (an earlier
    // build stored some below 0): the stock-take never locks on it.
    auto notNegative = [stored = account_.latestPrice](const QString& text) -> std::optional<QString> {
      if (stored && text::trim(text.toStdString()) == text::trim(*stored)) return std::nullopt;
      if (auto why = validateOptionalDecimal(text)) return why;
      if (auto why = db::valueFault(*db::tableOf<Account>().findColumn("latest_price"),
                                    db::ValueView::of(text::trim(text.toStdString())), db::Scope::made))
        return QString::fromStdString(*why);
      return std::nullopt;
    };
    price_ = add(new FormTextField(QStringLiteral("最新单价（持有 ") + qs(*account_.quantity) + QStringLiteral("）"), {},
                                   notNegative));
    price_->setObjectName(QStringLiteral("priceField"));
    price_->setText(qs(account_.latestPrice));
    addGap(12);
  }

  // Any balance that reads as an amount within the bound: a liability's debt, an overdraft, zero.
  MoneyFieldOptions opts;
  opts.autofocus = !hasQuantity_;
  opts.suffix = qs(account_.currency);
  opts.onSubmit = [this] { save(); };
  value_ = add(new MoneyField(account_.kind == AccountKind::liability ? QStringLiteral("实际欠款")
                                                                      : QStringLiteral("实际余额 / 市值"),
                              opts));
  value_->setObjectName(QStringLiteral("valueField"));
  value_->setText(editableAmount(account_.balanceMinor));
  addGap(8);
  auto* note = add(new QLabel(QStringLiteral("只改余额，不生成收支流水；用于月底对账和更新投资市值。")));
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  note->setProperty("role", "bodySmall");

  if (price_) {
    connect(price_->edit(), &QLineEdit::textChanged, this, [this](const QString& text) {
      // A market value past the amount bound is not offered as money.
      if (const auto v = holdingValueMinor(account_.quantity, str(text)); v && amountWithinBound(*v))
        value_->setText(editableAmount(*v));
    });
    QTimer::singleShot(0, price_->edit(), [e = price_->edit()] { e->setFocus(); });
  }

  addCancelButton();
  QPushButton* ok = addButton(QStringLiteral("保存"), Primary, "saveButton");
  connect(ok, &QPushButton::clicked, this, [this] { save(); });
  refit();
}

bool BalanceUpdateDialog::save() {
  bool valid = value_->validate();
  if (price_) valid = price_->validate() && valid;
  if (!valid) return false;
  const int64_t balance = *Money::parse(value_->text().toStdString());
  std::optional<std::string> price;
  if (price_) {
    // The price the account holds is no new price: it stays as stored.
    std::string t = text::trim(price_->text().toStdString());
    if (!t.empty() && !(account_.latestPrice && t == text::trim(*account_.latestPrice))) price = std::move(t);
  }
  // A failure keeps the dialog open; it is reported, never fatal.
  state_.write(
      this, [id = account_.id, balance, price](AppDatabase& db) { AccountRepository(db).setBalance(id, balance, price); },
      [this] { accept(); }, {.busy = rowButtons()});
  return true;
}

void showBalanceUpdate(QWidget* context, AppState& state, const Account& account) {
  BalanceUpdateDialog dlg(state, account, context ? context->window() : nullptr);
  dlg.exec();
}

}  // namespace vellumar

/*
 * Builds the text and colour of a transaction's amount, and a label that shows both. TxAmountText
 * takes its text once from txAmountText and its colour from txAmountColor through color(). Income
 * and expense use fixed constants, while a transfer takes the current theme's neutral colour.
 */
#include "shared/widgets/tx_amount_text.h"

#include "shared/theme/app_theme.h"
#include "core/money/money.h"
#include "shared/widgets/text_style.h"

namespace vellumar {

QString txAmountText(TxType type, int64_t minor, const std::string& currency) {
  std::string text;
  if (type == TxType::income) text += "+";
  else if (type == TxType::expense) text += "-";
  // For example, a currency other than "CNY" gets its symbol and one blank before the formatted
  // amount.
  if (currency != "CNY") text += Money::currencySymbol(currency) + " ";
  text += Money::format(minor);
  return QString::fromStdString(text);
}

std::optional<QColor> signedAmountColor(int64_t minor) {
  if (minor > 0) return QColor::fromRgba(kIncomeColor);
  if (minor < 0) return QColor::fromRgba(kExpenseColor);
  return std::nullopt;
}

QColor txAmountColor(TxType type) {
  switch (type) {
    case TxType::income: return QColor::fromRgba(kIncomeColor);
    case TxType::expense: return QColor::fromRgba(kExpenseColor);
    case TxType::transfer: break;
  }
  return currentTheme().scheme.onSurfaceVariant;
}

TxAmountText::TxAmountText(TxType type, int64_t minor, const std::string& currency, int pixelSize, QWidget* parent)
    : QLabel(txAmountText(type, minor, currency), parent), type_(type) {
  setObjectName(QStringLiteral("txAmount"));
  setTextFormat(Qt::PlainText);
  setFont(tabularFont(font()));
  setTextColor(this, color());
  // Only a transfer's colour depends on the theme, so only a transfer re-colours itself when the
  // theme changes.
  if (type == TxType::transfer) onThemeChange(this, [this] { setTextColor(this, color()); });
  // Zero or a negative size leaves the inherited font size in place.
  if (pixelSize > 0) setPixelSize(this, pixelSize);
}

}  // namespace vellumar

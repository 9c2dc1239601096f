#pragma once
// The amount of a transaction as one line: sign, currency part and Money::format of the amount
// ("***" in privacy mode), red for income, green for expense, neutral for a transfer.
#include <QColor>
#include <QLabel>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "core/model/enums.h"

namespace vellumar {

inline constexpr QRgb kIncomeColor = 0xFFE5484D;
inline constexpr QRgb kExpenseColor = 0xFF30A46C;

// The text: "+" for income, "-" for expense, nothing for a transfer; then nothing for "CNY" or the
// currency symbol and one blank; then the formatted amount.
QString txAmountText(TxType type, int64_t minor, const std::string& currency);
QColor txAmountColor(TxType type);
// A signed amount's colour: a gain (above 0) red, a loss (below 0) green, 0 the default text colour
// (nothing).
std::optional<QColor> signedAmountColor(int64_t minor);

class TxAmountText : public QLabel {
  Q_OBJECT
 public:
  // `pixelSize` 0 keeps the surrounding text size.
  TxAmountText(TxType type, int64_t minor, const std::string& currency, int pixelSize = 0,
               QWidget* parent = nullptr);
  // In the theme in force (a transfer's neutral colour follows a switch of the theme).
  QColor color() const { return txAmountColor(type_); }

 private:
  TxType type_;
};

}  // namespace vellumar

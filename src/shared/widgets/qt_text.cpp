/*
 * Minor units as an edit field takes them.
 */
#include "shared/widgets/qt_text.h"

#include "core/money/money.h"

namespace vellumar {

QString editableAmount(int64_t minor) {
  return qs(Money::format(minor, MoneyFormat{.raw = true, .sign = false, .thousands = false}));
}

}  // namespace vellumar

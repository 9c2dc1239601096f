#pragma once
// Text between the core (UTF-8 std::string) and Qt (QString), and the texts every screen writes
// the same way.
//
//   label->setText(qs(account.name));        std::string name = str(edit->text());
//   labelOf(TxType::income)                  // "收入"
//   editableAmount(123450)                   // "1234.50": for a field, never grouped or masked
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/enums.h"

namespace vellumar {

inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline QString qs(const char* s) { return QString::fromUtf8(s); }
// Empty text for nothing.
inline QString qs(const std::optional<std::string>& s) { return s ? qs(*s) : QString(); }
inline std::string str(const QString& s) { return s.toStdString(); }

// The display label of an enumeration value.
template <class E>
QString labelOf(E value) {
  return qs(enums::label(value));
}

// An amount as a form field shows it for editing: no grouping, never masked (Money::format raw).
QString editableAmount(int64_t minor);

}  // namespace vellumar

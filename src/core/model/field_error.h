#pragma once
// A broken rule of a form, named by the field it belongs to: what a draft's validate() gives, so
// an editor can show each message under its field (the field enumeration is the draft's own).
//
//   const auto errors = draft.validate();              // std::vector<FieldError<TxField>>
//   if (auto m = messageOf(errors, TxField::amount))   // the amount's message, if any
#include <optional>
#include <string>
#include <vector>

namespace vellumar {

template <class Field>
struct FieldError {
  Field field;
  std::string message;
  bool operator==(const FieldError&) const = default;
};

// The message for the field (the first when a rule list named it twice), or nothing.
template <class Field>
std::optional<std::string> messageOf(const std::vector<FieldError<Field>>& errors, Field field) {
  for (const auto& e : errors)
    if (e.field == field) return e.message;
  return std::nullopt;
}

}  // namespace vellumar

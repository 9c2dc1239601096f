#pragma once
// What a write refused with ArgumentError says, or "(written)" when it went through: a table of
// refusals reads as expected texts.
//   EXPECT_EQ(refusalOf([&] { repo.rename(id, ""); }), "请输入名称");
#include <functional>
#include <string>

#include "core/db/row_edit.h"
#include "core/errors.h"

namespace vellumar::testing {

// ArgumentError by default; RowChangedError for a write over a row as it was shown, refused because
// the row changed since ("流水已被其他程序修改，未删除").
template <class Refusal = ArgumentError>
std::string refusalOf(const std::function<void()>& write) {
  try {
    write();
  } catch (const Refusal& e) {
    return e.what();
  }
  return "(written)";
}

}  // namespace vellumar::testing

#pragma once
// What a write refused with ArgumentError says, or "(written)" when it went through: a table of
// refusals reads as expected texts.
//   EXPECT_EQ(refusalOf([&] { repo.rename(id, ""); }), "请输入名称");
#include <functional>
#include <string>

#include "core/errors.h"

namespace vellumar::testing {

inline std::string refusalOf(const std::function<void()>& write) {
  try {
    write();
  } catch (const ArgumentError& e) {
    return e.what();
  }
  return "(written)";
}

}  // namespace vellumar::testing

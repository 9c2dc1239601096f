// The argument checks the write tools share: the confirmation of a deleting tool and the fields a
// partial update clears.
#include "mcp/tools/write_args.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

// Only JSON true passes. Missing, false and null share the missing-confirmation refusal, while any
// other type gets the boolean refusal.
TEST(WriteToolArgs, RequireConfirmAcceptsOnlyTrue) {
  struct Case {
    Json args;
    const char* refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {Json::object(), "删除类操作必须传 confirm: true"},
      {{{"confirm", false}}, "删除类操作必须传 confirm: true"},
      {{{"confirm", nullptr}}, "删除类操作必须传 confirm: true"},
      {{{"confirm", "true"}}, "confirm 必须是布尔值"},
      {{{"confirm", 1}}, "confirm 必须是布尔值"},
      {{{"confirm", true}}, nullptr},
  };
  for (const auto& c : cases) {
    // The text "accepted" comes back when requireConfirm throws nothing.
    const std::string got = testing::thrownText<McpArgError>([&] { requireConfirm(Args(c.args)); }, "accepted");
    EXPECT_EQ(got, c.refusal ? c.refusal : "accepted") << c.args.dump();
  }
}

// Duplicate names collapse into one. Disallowed names are reported sorted, and a field given as
// null does not count as given.
TEST(WriteToolArgs, ClearFieldsAreCheckedAgainstAllowedAndGivenFields) {
  const std::set<std::string> allowed = {"title", "rating"};
  struct Case {
    Json args;
    const char* outcome;  // the refusal, or the cleared names joined by ","
  };
  const Case cases[] = {
      {Json::object(), ""},
      {{{"clear_fields", Json::array()}}, ""},
      {{{"clear_fields", {"title", "title"}}}, "title"},
      {{{"clear_fields", {"rating", "title"}}}, "rating,title"},
      {{{"clear_fields", {"title"}}, {"title", "新标题"}}, "字段既传入又在 clear_fields 里：[title]"},
      {{{"clear_fields", {"title"}}, {"title", nullptr}}, "title"},
      {{{"clear_fields", {"zeta", "title", "amount"}}}, "clear_fields 只允许 [rating, title]，收到：[amount, zeta]"},
      {{{"clear_fields", {"title", 5}}}, "clear_fields 必须是字符串数组"},
      {{{"clear_fields", "title"}}, "clear_fields 必须是字符串数组"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      // Joins the returned names with commas, so an empty result reads as "".
      for (const auto& name : clearFieldsOf(Args(c.args), allowed)) got += (got.empty() ? "" : ",") + name;
    } catch (const McpArgError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.outcome) << c.args.dump();
  }
  // Given fields can also be named by the tool itself.
  EXPECT_EQ(testing::thrownText<McpArgError>(
                [&] { clearFieldsOf(Args(Json{{"clear_fields", {"rating"}}}), allowed, {"rating"}); }, "accepted"),
            "字段既传入又在 clear_fields 里：[rating]");
}

}  // namespace
}  // namespace vellumar::mcp

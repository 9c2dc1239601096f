// The provider editor's rules: the three checks and the draft with its trimmed fields.
#include "features/ai_advisor/domain/provider_form.h"

#include <gtest/gtest.h>

namespace vellumar {
namespace {

// Only the scheme is checked, and the check is case-sensitive, so HTTPS in capitals fails. Leading
// spaces are trimmed first. Whitespace here includes the ideographic space U+3000, so a field of
// spaces alone counts as unfilled.
TEST(ProviderFormTest, TheAddressMustBeGivenAndBeginWithAnHttpScheme) {
  struct Case {
    const char* url;
    std::optional<std::string> error;
  } cases[] = {
      {"", "请填写"},
      {" \u3000 ", "请填写"},
      {"ftp://files.example", "须以 http:// 或 https:// 开头"},
      {"api.example.com/v1", "须以 http:// 或 https:// 开头"},
      {"HTTPS://api.example.com", "须以 http:// 或 https:// 开头"},
      {"  https://api.example.com/v1", std::nullopt},
      {"http://127.0.0.1:11434/v1", std::nullopt},
  };
  for (const Case& c : cases) {
    ProviderForm form;
    form.baseUrl = c.url;
    EXPECT_EQ(form.baseUrlError(), c.error) << c.url;
  }
}

TEST(ProviderFormTest, NameAndModelsAreRequiredAndTheDraftIsTrimmed) {
  // The fields in order are name, protocol, base URL, models and needsKey; a name and models of
  // whitespace alone count as unfilled.
  ProviderForm form{"  ", ProviderProtocol::anthropic, " https://a.example ", " \t", false};
  EXPECT_EQ(form.nameError(), "请填写");
  EXPECT_EQ(form.modelsError(), "请填写");
  // validate gives an error text as long as any field fails.
  EXPECT_EQ(form.validate(), "请填写");
  form.name = " Claude ";
  form.models = " x，y ";
  EXPECT_EQ(form.validate(), std::nullopt);
  // The draft holds the trimmed fields. The full-width comma inside models is kept, because only
  // outer whitespace is removed.
  const ProviderDraft d = form.toDraft(false);
  EXPECT_EQ(d, (ProviderDraft{"Claude", ProviderProtocol::anthropic, "https://a.example", "x，y", false, false}));
  AiProviderConfig row;
  row.name = "n";
  row.protocol = ProviderProtocol::anthropic;
  row.baseUrl = "u";
  row.models = "m";
  row.needsKey = false;
  // ProviderForm::of fills the form back from a stored config row, including its protocol and
  // needsKey flag.
  const ProviderForm back = ProviderForm::of(row);
  EXPECT_EQ(back.name, "n");
  EXPECT_EQ(back.protocol, ProviderProtocol::anthropic);
  EXPECT_FALSE(back.needsKey);
}

}  // namespace
}  // namespace vellumar

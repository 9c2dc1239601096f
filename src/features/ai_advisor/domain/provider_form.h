#pragma once
// The provider editor's fields as typed, their checks, and the draft they make.
//
//   ProviderForm form{name, ProviderProtocol::openai, baseUrl, models, /*needsKey=*/true};
//   if (auto m = form.baseUrlError()) ...        // "请填写" / "须以 http:// 或 https:// 开头"
//   ProviderDraft d = form.toDraft(/*enabled=*/true);   // name, address and models trimmed
#include <cstddef>
#include <optional>
#include <string>

#include "features/ai_advisor/domain/model_provider.h"

namespace vellumar {

inline constexpr const char* kRequiredText = "请填写";
inline constexpr const char* kSchemeText = "须以 http:// 或 https:// 开头";
// The name column's limit, in UTF-16 code units, and its message.
inline constexpr std::size_t kProviderNameMax = 40;
inline constexpr const char* kProviderNameTooLong = "名称最多 40 个字";

// A provider's name, trimmed: "请填写" when blank, kProviderNameTooLong past the limit. The editor's
// name field shows it; ProviderRepository refuses a name that breaks it.
std::optional<std::string> providerNameError(const std::string& name);

struct ProviderForm {
  std::string name;
  ProviderProtocol protocol = ProviderProtocol::openai;
  std::string baseUrl;
  std::string models;
  bool needsKey = true;

  // The form of a stored provider, as the editor starts.
  static ProviderForm of(const AiProviderConfig& provider);

  // providerNameError of the name.
  std::optional<std::string> nameError() const;
  // "请填写" for a blank address; the scheme message unless the trimmed address begins with
  // "http://" or "https://" (lower case).
  std::optional<std::string> baseUrlError() const;
  // "请填写" for blank models.
  std::optional<std::string> modelsError() const;
  // The first failing check, or nothing.
  std::optional<std::string> validate() const;

  // Name, address and models trimmed; enabled as given (true for a new provider, kept on edit).
  ProviderDraft toDraft(bool enabled) const;
};

// The check of a required text: "请填写" when blank after trimming.
std::optional<std::string> requiredError(const std::string& text);

}  // namespace vellumar

/*
 * Checks and converts the provider editor's typed fields: each check trims before testing,
 * validate reports the name, then the address, then the models, stopping at the first failure, and
 * toDraft trims the same three texts.
 */
#include "features/ai_advisor/domain/provider_form.h"

#include "core/db/table.h"
#include "core/utils/text.h"

namespace vellumar {

ProviderForm ProviderForm::of(const AiProviderConfig& provider) {
  return {provider.name, provider.protocol, provider.baseUrl, provider.models, provider.needsKey};
}

std::optional<std::string> requiredError(const std::string& text) {
  if (text::trim(text, true).empty()) return std::string(kRequiredText);
  return std::nullopt;
}

std::optional<std::string> providerNameError(const std::string& name) {
  // The rule is read from the name column, so the editor and the stored table keep one limit.
  return db::columnFault<AiProviderConfig>("name", name);
}

std::optional<std::string> ProviderForm::nameError() const { return providerNameError(name); }

std::optional<std::string> ProviderForm::baseUrlError() const {
  const std::string url = text::trim(baseUrl, true);
  if (url.empty()) return std::string(kRequiredText);
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return std::string(kSchemeText);
  return std::nullopt;
}

std::optional<std::string> ProviderForm::modelsError() const { return requiredError(models); }

std::optional<std::string> ProviderForm::validate() const {
  if (auto e = nameError()) return e;
  if (auto e = baseUrlError()) return e;
  return modelsError();
}

ProviderDraft ProviderForm::toDraft(bool enabled) const {
  // Protocol and needsKey pass through unchanged; enabled comes from the caller, not the form.
  return {text::trim(name, true), protocol, text::trim(baseUrl, true), text::trim(models, true), needsKey, enabled};
}

}  // namespace vellumar

#pragma once
// The seven question templates of a financial snapshot: a default question and the numbered
// output requirements the model must follow. The last fixed requirement asks for a checklist of
// "- [ ] " lines, which extractActionItems (action_items.h) turns back into action items.
//
// Usage:
//   for (const PromptTemplate& t : promptTemplates()) picker.add(t.key, t.title);   // display order
//   const PromptTemplate& t = templateByKey(options.templateKey);  // unknown key → "health"
//   std::string req = outputRequirementsFor(t);                    // "1. …\n2. …", no final line feed
//   std::string hint = defaultQuestionOf(options);                 // any type with a templateKey
#include <string>
#include <string_view>
#include <vector>

namespace vellumar {

struct PromptTemplate {
  std::string_view key;    // stored in snapshots.template_key
  std::string_view title;  // shown in the picker
  std::string_view question;  // may be empty ("custom")
  std::vector<std::string_view> extraRequirements;
};

// health, allocation, spending, debt, emergency, behavior, custom.
const std::vector<PromptTemplate>& promptTemplates();
// The eight requirements every template ends with.
const std::vector<std::string_view>& fixedRequirements();

// The template whose key is exactly `key` (case-sensitive); "health" when none is.
const PromptTemplate& templateByKey(std::string_view key);
// Extras then fixed requirements, each as "<n>. <text>", joined by line feeds.
std::string outputRequirementsFor(const PromptTemplate& t);

std::string_view defaultQuestionOf(std::string_view templateKey);
template <class Options>
  requires requires(const Options& o) { std::string_view(o.templateKey); }
std::string_view defaultQuestionOf(const Options& options) {
  return defaultQuestionOf(std::string_view(options.templateKey));
}

}  // namespace vellumar

#include "mcp/server/number_texts.h"

#include <cstddef>
#include <vector>

namespace vellumar::mcp {

namespace {

// The library's own builder of the value, with the way down to each number held as a double kept
// beside it: member names and array positions, walked again once the value is whole (a pointer
// taken while it grows would move with its containers).
class NumberTextSax {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

  explicit NumberTextSax(Json& root) : dom_(root, /*allow_exceptions=*/false) {}

  bool null() { return value() && dom_.null(); }
  bool boolean(bool v) { return value() && dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return value() && dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return value() && dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const std::string& text) {
    value();
    written_.push_back({path_, text});
    return dom_.number_float(v, text);
  }
  bool string(std::string& v) { return value() && dom_.string(v); }
  bool binary(Json::binary_t& v) { return value() && dom_.binary(v); }
  bool start_object(std::size_t n) {
    value();
    path_.push_back({true, {}, 0});
    return dom_.start_object(n);
  }
  bool key(std::string& k) {
    path_.back().key = k;
    return dom_.key(k);
  }
  bool end_object() {
    path_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    value();
    path_.push_back({false, {}, 0});
    return dom_.start_array(n);
  }
  bool end_array() {
    path_.pop_back();
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
    return dom_.parse_error(position, token, e);
  }
  bool failed() const { return dom_.is_errored(); }

  // Each noted number's value in the finished `root`, with its text.
  void noteInto(const Json& root, NumberTexts& texts) const {
    for (const Written& w : written_) {
      // The message itself a number (no request) has nothing to answer under.
      if (w.path.empty()) continue;
      const Json* at = &root;
      bool found = true;
      for (const Step& s : w.path) {
        if (s.object) {
          const auto it = at->is_object() ? at->find(s.key) : at->end();
          if (it == at->end()) found = false;
          else at = &*it;
        } else if (at->is_array() && s.index > 0 && s.index <= at->size()) {
          at = &(*at)[s.index - 1];
        } else {
          found = false;
        }
        if (!found) break;
      }
      // A later member of the same name took the place: the text is not its own.
      if (found && at->is_number_float()) texts[at] = w.text;
    }
  }

 private:
  struct Step {
    bool object;
    std::string key;        // of the member being read
    std::size_t index = 0;  // of an array: how many members so far (the current one is index - 1)
  };
  struct Written {
    std::vector<Step> path;
    std::string text;
  };

  // A value starts: in an array, it is the next member.
  bool value() {
    if (!path_.empty() && !path_.back().object) ++path_.back().index;
    return true;
  }

  Dom dom_;
  std::vector<Step> path_;
  std::vector<Written> written_;
};

}  // namespace

Json parseKeepingNumberTexts(std::string_view text, NumberTexts& texts) {
  Json root;
  NumberTextSax sax(root);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &sax) && !sax.failed();
  if (!parsed) return Json(Json::value_t::discarded);
  sax.noteInto(root, texts);
  return root;
}

std::string numberText(const NumberTexts* texts, const Json& number) {
  if (texts) {
    const auto it = texts->find(&number);
    if (it != texts->end()) return it->second;
  }
  return number.dump();
}

bool isIntegerText(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace vellumar::mcp

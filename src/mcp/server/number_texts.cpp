#include "mcp/server/number_texts.h"

#include <cstddef>
#include <vector>

namespace vellumar::mcp {

namespace {

// One step on the way down to a value: a member's name, or a place in an array.
struct Step {
  bool object;
  std::string key;        // of the member being read
  std::size_t index = 0;  // of an array: how many members so far (the current one is index - 1)
};

// A number's text and the way down to it.
struct Written {
  std::vector<Step> path;
  std::string text;
};

// The value the path leads to in `root`, or none.
const Json* valueAt(const Json& root, const std::vector<Step>& path) {
  const Json* at = &root;
  for (const Step& s : path) {
    if (s.object) {
      const auto it = at->is_object() ? at->find(s.key) : at->end();
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array() && s.index > 0 && s.index <= at->size()) {
      at = &(*at)[s.index - 1];
    } else {
      return nullptr;
    }
  }
  return at;
}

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
      // A later member of the same name took the place: the text is not its own.
      const Json* at = valueAt(root, w.path);
      if (at && at->is_number_float()) texts[at] = w.text;
    }
  }

 private:
  // A value starts: in an array, it is the next member.
  bool value() {
    if (!path_.empty() && !path_.back().object) ++path_.back().index;
    return true;
  }

  Dom dom_;
  std::vector<Step> path_;
  std::vector<Written> written_;
};

// Just past the JSON string that opens at t[i] (the text is valid JSON).
std::size_t stringEnd(std::string_view t, std::size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') ++i;
    else if (t[i] == '"') return i + 1;
  }
  return t.size();
}

// The ways down to the integers of a valid JSON text written "-0", which the parser holds as 0:
// an id must go back as it was sent.
std::vector<Written> negativeZeros(std::string_view t) {
  std::vector<Written> found;
  std::vector<Step> path;
  bool expectKey = false;  // the next string of the object is a member's name
  // A value starts: in an array, it is the next member.
  const auto value = [&] {
    if (!path.empty() && !path.back().object) ++path.back().index;
  };
  for (std::size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (c == '"') {
      const std::size_t end = stringEnd(t, i);
      if (expectKey) {
        const Json key = Json::parse(t.substr(i, end - i), nullptr, /*allow_exceptions=*/false);
        if (key.is_string()) path.back().key = key.get<std::string>();
        expectKey = false;
      } else {
        value();
      }
      i = end;
    } else if (c == '{' || c == '[') {
      value();
      path.push_back({c == '{', {}, 0});
      expectKey = c == '{';
      ++i;
    } else if (c == '}' || c == ']') {
      if (!path.empty()) path.pop_back();
      expectKey = false;
      ++i;
    } else if (c == ',') {
      expectKey = !path.empty() && path.back().object;
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n') {
      value();
      std::size_t end = i;
      while (end < t.size() && std::string_view("0123456789+-.eEtrufalsn").find(t[end]) != std::string_view::npos) ++end;
      if (t.substr(i, end - i) == "-0") found.push_back({path, "-0"});
      i = end;
    } else {
      ++i;
    }
  }
  return found;
}

}  // namespace

Json parseKeepingNumberTexts(std::string_view text, NumberTexts& texts) {
  Json root;
  NumberTextSax sax(root);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &sax) && !sax.failed();
  if (!parsed) return Json(Json::value_t::discarded);
  sax.noteInto(root, texts);
  if (text.find("-0") != std::string_view::npos) {
    for (const Written& w : negativeZeros(text)) {
      if (w.path.empty()) continue;
      const Json* at = valueAt(root, w.path);
      if (at && (at->is_number_integer() || at->is_number_unsigned()) && *at == 0) texts[at] = w.text;
    }
  }
  return root;
}

std::string numberText(const NumberTexts* texts, const Json& number) {
  if (texts) {
    const auto it = texts->find(&number);
    if (it != texts->end()) return it->second;
  }
  return number.dump();
}

bool isNumberToken(std::string_view t) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') ++i;
  else if (!digits()) return false;
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

bool isIntegerText(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace vellumar::mcp

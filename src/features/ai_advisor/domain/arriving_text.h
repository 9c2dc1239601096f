#pragma once
// A reply's text as it may be shown while it arrives, kept up fragment by fragment: the key masked
// exactly as redactArrivingText masks the whole text so far, at the cost of the new fragment rather
// than of everything before it (a reply of ten megabytes arrives in thousands of fragments).
//
//   ArrivingText shown(key);
//   const ArrivingText::Step s = shown.add(delta);   // s.settled: appended for good; s.rest: the end now
//   settledSoFar + s.rest == redactArrivingText(rawSoFar, key)
#include <cstddef>
#include <string>
#include <string_view>

namespace vellumar {

class ArrivingText {
 public:
  explicit ArrivingText(std::string secret) : secret_(std::move(secret)) {}

  struct Step {
    // What the shown text gains for good: it never changes once given.
    std::string settled;
    // The end after everything settled so far, as it may be shown now (a start of the key held back).
    std::string rest;
  };
  Step add(std::string_view fragment);

  // The raw text not settled yet (bounded by about the key's length in ordinary text).
  std::size_t windowSize() const { return window_.size(); }

  // Past this many unsettled bytes a cut is looked for by comparing masked texts, which costs the
  // window's length but finds one in any text.
  static constexpr std::size_t kLongWindow = 64 * 1024;

 private:
  // Where the window can be cut: no masking reaches across it, whatever arrives later. 0: nowhere.
  std::size_t cut() const;

  std::string secret_;
  std::string window_;
};

}  // namespace vellumar

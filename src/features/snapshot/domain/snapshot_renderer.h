#pragma once
// The financial snapshot as the model reads it: one Markdown document (format version 18) with a
// title, a block of meta bullets and ten numbered sections, written from one SnapshotInput. The
// same text is previewed, copied, saved as a file, stored with its SHA-256 and sent, so its wording
// and table shapes are fixed byte for byte.
//
//   SnapshotInput input = SnapshotRepository(db).buildInput(ledger, options);
//   std::string md = renderSnapshot(input);    // pure: no database, clock or settings
//   snapshotSizeLine(md)                        // "3000 字，约 2000 tokens"
//   snapshotFileName(clock::now())              // "财务快照-2025-03-15.md"
//
// Every line ends with "\n" and the document holds no carriage return; at mask level l2 section 3
// (asset details) is left out and the other sections keep their numbers.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/utils/date_time.h"
#include "features/snapshot/domain/snapshot_input.h"

namespace vellumar {

// The most UTF-16 code units of the last advice's summary the review quotes.
inline constexpr std::size_t kReviewSummaryUnits = 300;

// The whole document. Rendering twice gives the same text; the input is only read.
std::string renderSnapshot(const SnapshotInput& input);

// The summary as the review quotes it: every line break (LF, CR or CRLF) becomes one space; a text
// longer than 300 UTF-16 code units keeps its first 300 and gets "…". A cut through a surrogate
// pair keeps the unit count and writes U+FFFD for the lone half, so the result is valid UTF-8.
std::string reviewSummary(std::string_view summary);

// The fx_source setting as the meta block names it: trimmed, with a trailing whitespace + "YYYY-MM-DD"
// date removed ("api.example 2025-03-14" → "api.example"); "" for none or blank.
std::string fxSourceName(const std::optional<std::string>& fxSource);

// The preview's size line: the length in UTF-16 code units, " 字，约 ", that length ÷ 1.5 rounded
// half away from zero, " tokens".
std::string snapshotSizeLine(std::string_view content);

// The name a saved snapshot file is offered under: "财务快照-" + the local date + ".md".
std::string snapshotFileName(const DateTime& today);

}  // namespace vellumar

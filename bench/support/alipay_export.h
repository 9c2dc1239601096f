#pragma once
// A large Alipay bill export for the import benchmark, generated at run time from the layout of the
// real sample export in the shared test data (never copied into the repository): its preamble and
// header as they stand, then `rows` data rows made from its rows in turn, each with a new time,
// amount and order number, padding, tabs and trailing commas kept. GBK, as Alipay writes it.
//
//   auto sample = bench::alipaySamplePath();     // empty when the shared test data is absent
//   std::string bytes = bench::alipayExportGbk(sample, 10000, clock::now().seconds() - 86400);
#include <cstdint>
#include <filesystem>
#include <string>

namespace vellumar::bench {

// ../shared/testdata/bills/alipay-2023-gbk.csv beside the source tree ($VELLUMAR_SHARED_DIR
// overrides the shared folder); empty when the file is not there.
std::filesystem::path alipaySamplePath();

// Times walk back one hour per row from `newestSecond` (local seconds since the epoch); amounts
// vary between 1.00 and 500.99. Throws std::runtime_error when the sample has no header row.
std::string alipayExportGbk(const std::filesystem::path& sample, int rows, int64_t newestSecond);

// A rules file for `hledger print` that reads the same export (after iconv to UTF-8): the
// preamble and header skipped, the date and time, the counterparty as payee, the amount signed by
// 收/支, neutral and closed rows skipped.
std::string alipayHledgerRules(const std::filesystem::path& sample);

}  // namespace vellumar::bench

#pragma once
// A generated Alipay bill export of realistic shape, GBK-encoded, for the import benchmark.
#include <cstdint>
#include <string>

namespace vellumar::bench {

// `rows` data rows after the export's preamble and header; about one in eight rows is neutral or
// closed. Times walk back one hour per row from `newestSecond` (local seconds since the epoch).
std::string alipayExportGbk(int rows, int64_t newestSecond);

}  // namespace vellumar::bench

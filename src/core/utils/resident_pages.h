#pragma once
// Makes the memory pages of a fresh buffer resident in one system call, before it is written,
// instead of one page fault per page as the writing reaches it. Each fault is a trip into the
// kernel (and, in a virtual machine, often out to the host), whose cost grows with the machine's
// load; a multi-megabyte buffer has hundreds of them. The contents do not change.
//
//   std::vector<Row> rows;  rows.reserve(n);  makePagesResident(rows.data(), n * sizeof(Row));
#include <cstddef>

namespace vellumar {

// Only the whole pages inside [data, data + size) are touched; a kernel without the advice
// (before Linux 5.14) leaves them to fault in one by one, as without the call.
void makePagesResident(void* data, std::size_t size);

}  // namespace vellumar

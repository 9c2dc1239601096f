#pragma once
// Where the update check asks: the program's own addresses, never a ledger's (a backup from
// elsewhere must not point the program at another host). Tests point everything at local servers
// for their own run with ScopedUpdateEndpoints.
//
//   UpdateEndpoints where = updateEndpoints();
//   ScopedUpdateEndpoints local({http.base(), http.url("/web"), ","});   // a test's servers
#include <optional>

#include "features/update_check/domain/update_info.h"

namespace vellumar {

// The built-in addresses, or those a test has set.
UpdateEndpoints updateEndpoints();

// Sets the addresses for its lifetime (then the earlier ones are back); for tests.
class ScopedUpdateEndpoints {
 public:
  explicit ScopedUpdateEndpoints(UpdateEndpoints where);
  ~ScopedUpdateEndpoints();
  ScopedUpdateEndpoints(const ScopedUpdateEndpoints&) = delete;
  ScopedUpdateEndpoints& operator=(const ScopedUpdateEndpoints&) = delete;

 private:
  std::optional<UpdateEndpoints> before_;
};

}  // namespace vellumar

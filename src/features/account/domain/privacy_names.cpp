/*
 * Gives accounts masked names by their rank among ascending ids. The rank is turned into bijective
 * base-26 letters.
 */
#include "features/account/domain/privacy_names.h"

#include <algorithm>

namespace vellumar {

std::string privacyLetters(std::size_t position) {
  std::string letters;
  std::size_t a = position;
  while (true) {
    // Trace for 26: 26 % 26 gives 'A'; 26 / 26 is 1, so a becomes 0 and gives another 'A', which
    // makes "AA".
    letters.insert(letters.begin(), char('A' + a % 26));
    if (a / 26 < 1) break;
    a = a / 26 - 1;
  }
  return letters;
}

std::map<int64_t, std::string> privacyAccountNames(std::vector<int64_t> ids) {
  // Sorting a copy makes the names depend only on the set of ids, not on their order.
  std::sort(ids.begin(), ids.end());
  std::map<int64_t, std::string> names;
  for (std::size_t i = 0; i < ids.size(); ++i) names[ids[i]] = "账户 " + privacyLetters(i);
  return names;
}

}  // namespace vellumar

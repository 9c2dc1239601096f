/*
 * Finds the iCloud Drive folder for watchlist.json from a home path. Before joining the fixed
 * folder names, it maps a sandboxed application's container home back to the real home by cutting
 * the path.
 */
#include "features/settings/domain/watchlist_folder.h"

#include <algorithm>

#include "core/utils/text.h"

namespace vellumar {

std::string realHomeFromContainerPath(std::string_view home) {
  std::string path(home);
  std::replace(path.begin(), path.end(), '\\', '/');
  while (text::utf16Length(path) > 3 && path.back() == '/') path.pop_back();

  static constexpr std::string_view kMarker = "/Library/Containers/";
  const std::size_t at = path.find(kMarker);
  // A marker at position 0 leaves no real home before it, so the path is kept.
  if (at == std::string::npos || at == 0) return path;
  // The rest must be the application id, then "Data" (deeper folders of the container allowed).
  const std::vector<std::string> pieces = text::split(std::string_view(path).substr(at + kMarker.size()), "/");
  // Example: ".../Containers/app.id/Data/x" splits into "app.id", "Data", "x" and yields the text
  // before the marker.
  if (pieces.size() >= 2 && pieces[1] == "Data") return path.substr(0, at);
  return path;
}

std::string watchlistDirectory(std::string_view home) {
  std::string dir = realHomeFromContainerPath(home);
  for (const char* piece : {"Library", "Mobile Documents", kICloudDriveContainer, kWatchlistFolderName}) {
    // No separator is added to an empty home, so the result is then relative.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    dir += piece;
  }
  return dir;
}

}  // namespace vellumar

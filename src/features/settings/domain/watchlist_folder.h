#pragma once
// Where watchlist.json goes on a platform that offers the export: a folder of the user's iCloud
// Drive, found from the home folder (also from a sandboxed application's container home).
//
//   realHomeFromContainerPath("/Users/me/Library/Containers/app.id/Data")   // "/Users/me"
//   watchlistDirectory("/Users/me")
//     // "/Users/me/Library/Mobile Documents/com~apple~CloudDocs/Ambrolo"
#include <string>
#include <string_view>

namespace vellumar {

inline constexpr const char* kWatchlistFileName = "watchlist.json";
// iCloud Drive's own folder under "Mobile Documents".
inline constexpr const char* kICloudDriveContainer = "com~apple~CloudDocs";
inline constexpr const char* kWatchlistFolderName = "Ambrolo";

// The user's real home for the home of a sandboxed application (real home + "/Library/Containers/"
// + application id + "/Data" and anything below it); any other path unchanged. Either way "\"
// becomes "/" and trailing "/" are dropped while the text is longer than 3 characters.
std::string realHomeFromContainerPath(std::string_view home);

// The real home of `home` joined with "Library", "Mobile Documents", the iCloud Drive folder and
// "Ambrolo".
std::string watchlistDirectory(std::string_view home);

}  // namespace vellumar

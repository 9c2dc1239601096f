#pragma once
// What an update check finds, where it looks, and which file of a release this platform takes.
//
//   const UpdateEndpoints& where = UpdateEndpoints::builtIn();   // tests build their own
//   std::vector<std::string> mirrors = where.mirrors();         // "http://…", in order
//   std::optional<UpdateAsset> a = pickAsset(release["assets"], "v1.0.6", where);
//   // a->name == "Vellumar-v1.0.6-linux-x86_64.tar.gz" when the release lists a valid entry
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumar {

// A downloadable archive of a release.
struct UpdateAsset {
  std::string name;       // a plain file name
  int64_t size = 0;       // bytes, greater than 0
  std::string sha256;     // 64 lower-case hexadecimal digits
  std::string downloadUrl;
  bool operator==(const UpdateAsset&) const = default;
};

// The result of a check.
struct UpdateInfo {
  std::string version;            // the newest version found, as its source wrote it
  std::string releasePageUrl;     // the release's page on the code host
  std::string mirrorPageUrl;      // the mirror folder of the program's files, ending "/vellumar/";
                                  // empty only when no mirror is configured
  std::optional<UpdateAsset> asset;  // none when the version came from a mirror
  bool operator==(const UpdateInfo&) const = default;
};

// The archive names of each platform: "Vellumar-" + tag + "-" + suffix.
inline constexpr const char* kWindowsAssetSuffix = "windows.zip";
inline constexpr const char* kLinuxAssetSuffix = "linux-x86_64.tar.gz";
#ifdef _WIN32
inline constexpr const char* kPlatformAssetSuffix = kWindowsAssetSuffix;
#else
inline constexpr const char* kPlatformAssetSuffix = kLinuxAssetSuffix;
#endif

// Every address the update code talks to. One built-in set; tests point it at local servers.
struct UpdateEndpoints {
  std::string apiBase;          // the code host's API, e.g. "https://api.github.com"
  std::string webBase;          // the code host's web site, e.g. "https://github.com"
  std::string mirrorHostsText;  // mirror base addresses separated by ","

  static const UpdateEndpoints& builtIn();

  // apiBase + "/repos/norrowen/vellumar/releases/latest"
  std::string releaseApiUrl() const;
  // webBase + "/norrowen/vellumar/releases/latest"
  std::string latestReleasePage() const;
  // webBase + "/norrowen/vellumar/releases/download/": every archive address must begin with it.
  std::string releaseDownloadPrefix() const;
  // mirrorHosts(mirrorHostsText)
  std::vector<std::string> mirrors() const;
};

// The entries of a list separated by ",", each trimmed, empty ones dropped, order kept.
std::vector<std::string> mirrorHosts(std::string_view text);
// The built-in mirror list.
std::vector<std::string> mirrorHosts();

// base + "/vellumar/": the mirror folder that holds "latest.json" and the archives.
std::string mirrorFolder(std::string_view base);

// "v" and two to four dot-separated whole numbers, nothing else ("v1.0", "v1.2.3.4").
bool isMirrorVersion(std::string_view version);
// "sha256:" and 64 lower-case hexadecimal digits; gives the digits.
std::optional<std::string> digestSha256(std::string_view digest);

// A release tag that may become part of a file name: an optional "v"/"V", one to four
// dot-separated whole numbers, and optional "-pre.release" and "+build" identifiers of letters,
// digits and "-". At most 64 bytes.
bool isReleaseTag(std::string_view tag);
// A file name that stays in the folder it is joined to: not empty, no "/" or "\\", no "..", no
// control character or DEL.
bool isPlainFileName(std::string_view name);

// "Vellumar-" + tag + "-" + suffix.
std::string assetFileName(std::string_view tag, std::string_view suffix = kPlatformAssetSuffix);

// The archive of a release: the first object of `assets` named assetFileName(tag, suffix) decides.
// It counts only when its "digest" is a sha256 digest in lower case, its "size" an integer above 0
// and its "browser_download_url" lies under the release download path. A tag that is not a release
// tag, or a name that is not a plain file name, gives none.
std::optional<UpdateAsset> pickAsset(const nlohmann::json& assets, std::string_view tag,
                                     const UpdateEndpoints& endpoints = UpdateEndpoints::builtIn(),
                                     std::string_view suffix = kPlatformAssetSuffix);

}  // namespace vellumar

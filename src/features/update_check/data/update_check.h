#pragma once
// Whether a newer release exists: the code host's release API and the update mirrors are asked at
// the same time and their answers combined into one UpdateInfo.
//
//   UpdateInfo found = fetchLatest();                      // blocking: call it from a worker
//   if (isNewerVersion(found.version, kRunningVersion)) ...
//
//   UpdateCheckService service(settings);                  // settings: SettingsRepository
//   service.setAutoCheck(true);                            // update_auto_check = "on"
//   std::optional<UpdateInfo> launch = service.checkOnLaunchIfEnabled();  // at most once per run
//
// Failures are StateErrors with a short English code: "HTTP <status>", "bad-json", "bad-version",
// "no-mirror", "timeout", or the client's failure kind ("connectionTimeout", "receiveTimeout",
// "connectionError", "cancel", "unknown"). Nothing of the user is sent: two kinds of GET with an
// "Accept" header.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "core/db/settings_repository.h"
#include "features/update_check/domain/update_info.h"
#include "features/update_check/domain/version.h"

namespace vellumar {

struct UpdateCheckOptions {
  UpdateEndpoints endpoints = UpdateEndpoints::builtIn();
  // Of the client a check creates when it is given none.
  std::chrono::milliseconds connectTimeout{5000};
  std::chrono::milliseconds receiveTimeout{5000};
  // The mirror source as a whole; after it the source fails with "timeout".
  std::chrono::milliseconds mirrorLimit{8000};
  std::string assetSuffix = kPlatformAssetSuffix;
  // Lets another thread stop the check (at shut-down); a stopped source fails with "cancel".
  net::CancelToken cancel;
};

// The release API's answer.
struct ReleaseAnswer {
  std::string tag;
  std::string pageUrl;
  std::optional<UpdateAsset> asset;
};

// The first mirror that answered a valid version.
struct MirrorAnswer {
  std::string version;
  std::string base;
};

// The release API source: the latest release's tag, page and archive.
ReleaseAnswer fetchGithub(const net::HttpClient& client, const UpdateCheckOptions& options);

// The mirrors one after another; the first valid version wins. Fails with the first mirror's error
// when all fail, "no-mirror" when the list is empty.
MirrorAnswer fetchMirror(const net::HttpClient& client, const std::vector<std::string>& mirrors,
                         const net::CancelToken& cancel = net::CancelToken());
// fetchMirror limited to `limit` as a whole: "timeout" once it has passed.
MirrorAnswer fetchMirrorWithin(const net::HttpClient& client, const std::vector<std::string>& mirrors,
                               std::chrono::milliseconds limit, const net::CancelToken& cancel = net::CancelToken());

// Both sources at once. The release API wins unless the mirror's version is newer; it fails only
// when both sources failed, with the release API's error. A given client serves both sources;
// without one, a client with the options' time-outs is made for this call.
UpdateInfo fetchLatest(const UpdateCheckOptions& options = {}, const net::HttpClient* client = nullptr);

class UpdateCheckService {
 public:
  static constexpr const char* kAutoCheckKey = "update_auto_check";

  explicit UpdateCheckService(SettingsRepository& settings, UpdateCheckOptions options = {});

  // update_auto_check is "on" (absent means off).
  bool autoCheckEnabled() const;
  void setAutoCheck(bool on);

  // The launch-time check, at most once per service: none unless update_auto_check is "on" (then
  // a later call may still check), none after the first check began, none on any failure, and the
  // release only when it is newer than the running version. Blocking.
  std::optional<UpdateInfo> checkOnLaunchIfEnabled();

 private:
  SettingsRepository& settings_;
  UpdateCheckOptions options_;
  std::atomic<bool> launchCheckDone_{false};
};

}  // namespace vellumar

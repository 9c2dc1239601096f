#pragma once
// Fetching a release's archive into the downloads folder: the update mirrors first, the code host's
// address last, each transfer verified by size and SHA-256 before it takes the archive's name.
//
//   UpdateDownloader downloader;                       // built-in folder, mirrors and limits
//   net::CancelToken cancel;                           // cancel.cancel() from the UI stops it
//   std::filesystem::path archive = downloader.download(asset, cancel,
//       [](int64_t received, int64_t total) { ... });  // total < 1: not announced
//
// Blocking: call it from a worker. Fails with StateError "cancelled" after a cancel, or
// "download-failed: " + one "<host> <reason>" entry per source joined with "; ". File-system
// errors outside a transfer pass on unchanged. Nothing downloaded is ever run.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "features/update_check/domain/update_info.h"

namespace vellumar {

// The user's downloads folder when the platform names one, else "vellumar-update" in the temporary
// folder.
std::string defaultUpdateBaseDir();

// The file exists, has the asset's size and its lower-case SHA-256 text equals the asset's. The
// digest is computed only when the size matches, reading the file in blocks.
bool verifyFile(const std::filesystem::path& file, const UpdateAsset& asset);

// Deletes this program's own leftovers directly in `folder`: plain files (not links, not folders)
// named "Vellumar-*.part" other than `keepName`, and the hidden temporary files in which such a
// file is received. Everything else stays. Files that cannot be deleted are left alone.
void removeStaleDownloads(const std::filesystem::path& folder, const std::string& keepName);

struct UpdateDownloaderSettings {
  std::function<std::string()> targetFolder = defaultUpdateBaseDir;
  std::vector<std::string> mirrors = mirrorHosts();
  // A source slower than this on average is abandoned at its first progress report after `grace`.
  int64_t minBytesPerSecond = 51200;
  std::chrono::milliseconds grace{30000};
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds receiveTimeout{30000};
};

class UpdateDownloader {
 public:
  using Progress = std::function<void(int64_t received, int64_t total)>;

  explicit UpdateDownloader(UpdateDownloaderSettings settings = {});
  const UpdateDownloaderSettings& settings() const { return settings_; }

  // The verified archive: at once when the target folder holds it already, else fetched from the
  // first source that delivers it. The progress callback runs on the calling thread.
  std::filesystem::path download(const UpdateAsset& asset, const net::CancelToken& cancel = net::CancelToken(),
                                 const Progress& progress = {}) const;

 private:
  // One transfer into `partial`: none on success, else the reason ("过慢", "已取消",
  // "超出声明大小", the client's failure kind and details).
  std::optional<std::string> fetch(const net::HttpClient& client, const std::string& url,
                                   const std::filesystem::path& partial, int64_t declaredSize,
                                   const net::CancelToken& cancel, const Progress& progress) const;

  UpdateDownloaderSettings settings_;
};

}  // namespace vellumar

#include "features/update_check/data/update_downloader.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "core/errors.h"
#include "core/net/url.h"
#include "core/utils/sha256.h"
#include "core/utils/text.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace vellumar {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kOwnPrefix = "Vellumar-";
constexpr std::string_view kPartSuffix = ".part";
// The HTTP client receives a download under "." + the file's name + "." + six random characters.
constexpr std::size_t kClientTempRandom = 6;

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool isOwnPartial(std::string_view name) {
  return name.size() > kOwnPrefix.size() + kPartSuffix.size() && startsWith(name, kOwnPrefix) &&
         endsWith(name, kPartSuffix);
}

// "." + an own partial file's name + "." + the client's random characters.
bool isOwnPartialInTransfer(std::string_view name) {
  if (name.size() < 1 + kClientTempRandom + 1 || name.front() != '.') return false;
  const std::string_view random = name.substr(name.size() - kClientTempRandom);
  for (const char c : random) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  if (name[name.size() - kClientTempRandom - 1] != '.') return false;
  return isOwnPartial(name.substr(1, name.size() - kClientTempRandom - 2));
}

// Thrown from the progress handler to end a transfer for a reason of ours; the client passes it on.
struct TransferAbort {
  std::string reason;
};

std::string typeName(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && plain ? plain.get() : mangled;
}

// The short form of a failure that was not the client's.
std::string brief(const std::exception& e) {
  if (const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&e)) {
    const std::string os = fsError->code() ? fsError->code().message() : std::string();
    return "FileSystemException " + (os.empty() ? std::string(fsError->what()) : os);
  }
  return typeName(e);
}

// The client's failure kind and what it knows of the cause, e.g. "connectionError SocketException
// Failed to connect to …".
std::string clientFailure(const net::HttpError& e) {
  switch (e.kind()) {
    case net::HttpErrorKind::ConnectionTimeout: return "connectionTimeout";
    case net::HttpErrorKind::ReceiveTimeout: return "receiveTimeout";
    case net::HttpErrorKind::ConnectionError:
      return e.detail().empty() ? "connectionError" : "connectionError SocketException " + e.detail();
    case net::HttpErrorKind::Cancelled: return "已取消";
    case net::HttpErrorKind::TooLarge: return "tooLarge";
    case net::HttpErrorKind::Unknown: break;
  }
  return e.detail().empty() ? "unknown" : "unknown " + e.detail();
}

void removeIfPresent(const fs::path& file) {
  std::error_code ec;
  if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return;
  fs::remove(file);
}

}  // namespace

std::string defaultUpdateBaseDir() {
  if (const auto downloads = platform::downloadsDir()) return *downloads;
  const fs::path temp = platform::temporaryDir().value_or(fs::temp_directory_path().string());
  return (temp / "vellumar-update").string();
}

bool verifyFile(const fs::path& file, const UpdateAsset& asset) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  const auto size = fs::file_size(file, ec);
  if (ec || asset.size < 0 || size != static_cast<std::uintmax_t>(asset.size)) return false;
  try {
    return sha256FileHex(file) == asset.sha256;
  } catch (const fs::filesystem_error&) {
    return false;  // unreadable: it will be fetched again and replaced
  }
}

void removeStaleDownloads(const fs::path& folder, const std::string& keepName) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == keepName) continue;
    if (!isOwnPartial(name) && !isOwnPartialInTransfer(name)) continue;
    std::error_code typeError;
    if (it->symlink_status(typeError).type() != fs::file_type::regular) continue;  // no links, no folders
    std::error_code removeError;
    fs::remove(it->path(), removeError);  // a leftover that stays is no reason to refuse the update
  }
}

UpdateDownloader::UpdateDownloader(UpdateDownloaderSettings settings) : settings_(std::move(settings)) {}

std::optional<std::string> UpdateDownloader::fetch(const net::HttpClient& client, const std::string& url,
                                                   const fs::path& partial, int64_t declaredSize,
                                                   const net::CancelToken& cancel, const Progress& progress) const {
  const auto started = Clock::now();
  const auto graceMs = settings_.grace.count();
  const int64_t minRate = settings_.minBytesPerSecond;
  auto onProgress = [&](int64_t received, int64_t total) {
    if (progress) progress(received, total);
    // A source may announce or send more than the release declared: stop before it fills the disk.
    if (received > declaredSize || total > declaredSize) throw TransferAbort{"超出声明大小"};
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    if (elapsedMs > graceMs && received * 1000 < elapsedMs * minRate) throw TransferAbort{"过慢"};
  };
  try {
    const net::HttpResponse response = client.download(net::HttpRequest::get(url), partial, onProgress, cancel);
    if (!response.ok()) return "badResponse HTTP " + std::to_string(response.status);
    return std::nullopt;
  } catch (const TransferAbort& abort) {
    return abort.reason;
  } catch (const net::HttpError& e) {
    return clientFailure(e);
  } catch (const std::exception& e) {
    return brief(e);
  }
}

fs::path UpdateDownloader::download(const UpdateAsset& asset, const net::CancelToken& cancel,
                                    const Progress& progress) const {
  // The name becomes a path in the user's folder: only a plain name of a positive size.
  if (!isPlainFileName(asset.name) || asset.size <= 0) throw StateError("bad-asset");
  const fs::path folder = settings_.targetFolder();
  fs::create_directories(folder);
  const fs::path target = folder / asset.name;
  if (verifyFile(target, asset)) return target;

  removeStaleDownloads(folder, asset.name);

  net::HttpClientOptions options;
  options.connectTimeout = settings_.connectTimeout;
  options.receiveTimeout = settings_.receiveTimeout;
  const net::HttpClient client(options);

  std::vector<std::string> sources;
  for (const std::string& mirror : settings_.mirrors) sources.push_back(mirrorFolder(mirror) + asset.name);
  sources.push_back(asset.downloadUrl);

  fs::path partial = target;
  partial += ".part";
  // Whatever ends the fetching, no partial file stays behind.
  struct PartialGuard {
    const fs::path& file;
    ~PartialGuard() {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  } guard{partial};

  std::vector<std::string> failures;
  for (const std::string& source : sources) {
    if (cancel.isCancelled()) break;
    const std::optional<std::string> reason = fetch(client, source, partial, asset.size, cancel, progress);
    if (!reason && verifyFile(partial, asset)) {
      fs::rename(partial, target);  // replaces a damaged archive of the same name in one step
      return target;
    }
    failures.push_back(net::urlHost(source).value_or(source) + " " + reason.value_or("校验不符"));
    removeIfPresent(partial);
  }
  if (cancel.isCancelled()) throw StateError("cancelled");
  throw StateError("download-failed: " + text::join(failures, "; "));
}

}  // namespace vellumar

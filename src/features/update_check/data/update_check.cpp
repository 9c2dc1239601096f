/*
 * Finds the newest released version from two sources at once: the code host's release API, and a
 * list of mirrors whose latest.json files are read in turn. getJson turns every transport, status,
 * encoding or parse failure into a StateError with a short code, so both sources fail the same
 * way. fetchLatest runs the release request on its own thread while the mirrors are tried within a
 * time limit. It keeps whichever source answered, prefers the mirror only when its version is
 * newer, and takes the download asset only from the release. UpdateCheckService adds a stored
 * auto-check setting and one silent check per launch.
 */
#include "features/update_check/data/update_check.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <future>
#include <utility>

#include "core/errors.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting check looks at the caller's cancel token.
constexpr std::chrono::milliseconds kWaitSlice{20};

// Unknown, and any value outside the enum, map to "unknown".
const char* failureKindName(net::HttpErrorKind kind) {
  switch (kind) {
    case net::HttpErrorKind::ConnectionTimeout: return "connectionTimeout";
    case net::HttpErrorKind::ReceiveTimeout: return "receiveTimeout";
    case net::HttpErrorKind::ConnectionError: return "connectionError";
    case net::HttpErrorKind::Cancelled: return "cancel";
    case net::HttpErrorKind::TooLarge: return "tooLarge";
    case net::HttpErrorKind::Unknown: break;
  }
  return "unknown";
}

// A JSON object from a 2xx answer, or a StateError with the code of what went wrong.
nlohmann::json getJson(const net::HttpClient& client, const std::string& url, const std::string& mediaType,
                       const net::CancelToken& cancel) {
  net::HttpRequest request = net::HttpRequest::get(url);
  request.headers.emplace_back("Accept", mediaType);
  net::HttpResponse response;
  try {
    response = client.send(request, cancel);
  } catch (const net::HttpError& e) {
    // A transport failure becomes its kind's name, e.g. a connect timeout gives
    // "connectionTimeout".
    throw StateError(failureKindName(e.kind()));
  }
  const std::string statusCode = "HTTP " + std::to_string(response.status);
  // A non-2xx status or a body that is not valid UTF-8 gives "HTTP " plus the status, e.g. "HTTP
  // 404"; a 200 with a broken body gives "HTTP 200".
  if (!response.ok() || !text::isValidUtf8(response.body)) throw StateError(statusCode);
  // With exceptions off, malformed JSON yields a discarded value instead of throwing.
  nlohmann::json body = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) throw StateError("bad-json");
  // Well-formed JSON that is not an object, such as an array, is reported by its status code, not
  // as "bad-json".
  if (!body.is_object()) throw StateError(statusCode);
  return body;
}

}  // namespace

ReleaseAnswer fetchGithub(const net::HttpClient& client, const UpdateCheckOptions& options) {
  const UpdateEndpoints& where = options.endpoints;
  const nlohmann::json release = getJson(client, where.releaseApiUrl(), "application/vnd.github+json", options.cancel);

  const auto tag = release.find("tag_name");
  // The tag must be a non-empty string; everything else about the release is optional.
  if (tag == release.end() || !tag->is_string() || tag->get_ref<const std::string&>().empty()) {
    throw StateError("bad-json");
  }
  ReleaseAnswer answer;
  answer.tag = tag->get<std::string>();
  // Only a page on the code host itself is offered to open in the browser.
  answer.pageUrl = where.latestReleasePage();
  if (const auto page = release.find("html_url"); page != release.end() && page->is_string()) {
    // Trailing slashes are trimmed and one is added back, so a base written with or without a
    // final slash gives the same prefix, and a host whose name merely begins with the same letters
    // does not match.
    std::string webPrefix = where.webBase;
    while (!webPrefix.empty() && webPrefix.back() == '/') webPrefix.pop_back();
    webPrefix += '/';
    const std::string& url = page->get_ref<const std::string&>();
    // rfind from position 0 is a starts-with test.
    if (url.rfind(webPrefix, 0) == 0) answer.pageUrl = url;
  }
  const auto assets = release.find("assets");
  // A release without "assets" passes null JSON to pickAsset.
  answer.asset = pickAsset(assets == release.end() ? nlohmann::json() : *assets, answer.tag, where, options.assetSuffix);
  return answer;
}

MirrorAnswer fetchMirror(const net::HttpClient& client, const std::vector<std::string>& mirrors,
                         const net::CancelToken& cancel) {
  // Mirrors are tried in their listed order until one gives a valid version; the first failure is
  // kept, because that is the one rethrown when all of them fail.
  std::exception_ptr firstError;
  for (const std::string& base : mirrors) {
    try {
      const nlohmann::json manifest = getJson(client, mirrorFolder(base) + "latest.json", "application/json", cancel);
      const auto version = manifest.find("version");
      if (version == manifest.end() || !version->is_string() ||
          !isMirrorVersion(version->get_ref<const std::string&>())) {
        throw StateError("bad-version");
      }
      return MirrorAnswer{version->get<std::string>(), base};
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
    }
  }
  if (firstError) std::rethrow_exception(firstError);
  // Reached only when the list of mirrors is empty.
  throw StateError("no-mirror");
}

MirrorAnswer fetchMirrorWithin(const net::HttpClient& client, const std::vector<std::string>& mirrors,
                               std::chrono::milliseconds limit, const net::CancelToken& cancel) {
  // A token of its own: the limit stops this source without stopping the caller's other work.
  net::CancelToken stop;
  // The worker holds client and mirrors by reference, so each path below waits for it before
  // leaving: wait() on the deadline, get() otherwise.
  auto answer = std::async(std::launch::async, [&client, &mirrors, stop] { return fetchMirror(client, mirrors, stop); });
  const auto deadline = Clock::now() + limit;
  // Waits in slices of at most 20 ms so the caller's cancel is noticed quickly; a limit of 1000 ms
  // means at most about 50 slices before the deadline branch.
  while (answer.wait_until(std::min(deadline, Clock::now() + kWaitSlice)) != std::future_status::ready) {
    // The caller's cancel is passed on to the worker's token; the loop keeps waiting, and whatever
    // the worker then throws comes out of get().
    if (cancel.isCancelled()) stop.cancel();
    if (Clock::now() >= deadline) {
      stop.cancel();
      // Waits for the worker to stop before throwing, so the references it holds stay valid; its
      // own result is discarded and "timeout" is thrown.
      answer.wait();
      throw StateError("timeout");
    }
  }
  return answer.get();
}

UpdateInfo fetchLatest(const UpdateCheckOptions& options, const net::HttpClient* client) {
  // The client made here lives in this frame; both tasks are finished with it before the function
  // returns.
  std::optional<net::HttpClient> own;
  if (!client) {
    net::HttpClientOptions o;
    o.connectTimeout = options.connectTimeout;
    o.receiveTimeout = options.receiveTimeout;
    client = &own.emplace(o);
  }
  const std::vector<std::string> mirrors = options.endpoints.mirrors();

  // The release API first, then the mirrors, without waiting in between.
  auto releaseFuture = std::async(std::launch::async, [client, &options] { return fetchGithub(*client, options); });
  std::optional<MirrorAnswer> mirror;
  std::exception_ptr mirrorError;
  try {
    mirror = fetchMirrorWithin(*client, mirrors, options.mirrorLimit, options.cancel);
  } catch (...) {
    mirrorError = std::current_exception();
  }
  std::optional<ReleaseAnswer> release;
  std::exception_ptr releaseError;
  try {
    release = releaseFuture.get();
  } catch (...) {
    releaseError = std::current_exception();
  }

  // When both sources fail, the release's error is rethrown in preference to the mirror's.
  if (!release && !mirror) std::rethrow_exception(releaseError ? releaseError : mirrorError);
  // The mirror wins only when the release failed or isNewerVersion finds its version newer; an
  // equal version keeps the release, the only source of an asset.
  const bool mirrorChosen = !release || (mirror && isNewerVersion(mirror->version, release->tag));

  UpdateInfo info;
  info.version = mirrorChosen ? mirror->version : release->tag;
  // The release page comes from the release's answer when it arrived, else from the endpoints'
  // default page.
  info.releasePageUrl = release ? release->pageUrl : options.endpoints.latestReleasePage();
  if (mirror) {
    // The mirror page is the answering mirror's folder, else the first listed mirror's, else it is
    // left unset.
    info.mirrorPageUrl = mirrorFolder(mirror->base);
  } else if (!mirrors.empty()) {
    info.mirrorPageUrl = mirrorFolder(mirrors.front());
  }
  if (!mirrorChosen) info.asset = release->asset;
  return info;
}

UpdateCheckService::UpdateCheckService(SettingsRepository& settings, UpdateCheckOptions options)
    : settings_(settings), options_(std::move(options)) {}

// Auto-check is off until the setting has been stored as on.
bool UpdateCheckService::autoCheckEnabled() const { return settings_.isOn(kAutoCheckKey, false); }

void UpdateCheckService::setAutoCheck(bool on) { settings_.setOn(kAutoCheckKey, on); }

std::optional<UpdateInfo> UpdateCheckService::checkOnLaunchIfEnabled() {
  // Later calls return here at once; the exchange below settles the race between two first calls.
  if (launchCheckDone_.load()) return std::nullopt;
  if (!autoCheckEnabled()) return std::nullopt;
  // Set before the first wait, so a second call that starts meanwhile gives none.
  if (launchCheckDone_.exchange(true)) return std::nullopt;
  try {
    UpdateInfo info = fetchLatest(options_);
    // Only a version newer than the running one is reported.
    if (isNewerVersion(info.version, kRunningVersion)) return info;
  } catch (...) {
    // The launch check is silent: the user did not ask for it.
  }
  return std::nullopt;
}

}  // namespace vellumar

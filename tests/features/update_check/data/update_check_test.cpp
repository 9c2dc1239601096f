/*
 * Checks the update check: fetchLatest asks a release API and a list of mirrors for their latest
 * version and merges the two, and a launch service runs it once when a setting allows. Every
 * request goes to one local HTTP server whose handlers answer from a table of canned answers. The
 * table holds index 0 for the API, 1 to 3 for the mirrors and 4 for a redirect target; each
 * handler counts its hits and keeps the Accept header. Tests fill the table with set() before
 * calling. Handlers run on server threads, so the table and headers sit behind a mutex and the
 * counts are atomic.
 */
#include "features/update_check/data/update_check.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "core/db/app_database.h"
#include "core/errors.h"
#include "support/ledger_fixture.h"
#include "support/local_http_server.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::LocalHttpServer;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

// 64 lower-case hex characters, the length of a SHA-256 digest in hex; an upper-case digest of the
// same length is rejected further down.
const std::string kSha(64, 'c');

// What one address of the local code host or mirror answers.
struct Answer {
  // An index that is never set answers 404.
  int status = 404;
  std::string body;
  bool hang = false;  // never answers (until the server stops)
};

// A local code host (release API and web site) and three mirrors, all on one server: the mirrors'
// bases are its "/m1", "/m2" and "/m3".
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // serve(index) builds the handler for one table slot.
    auto serve = [this](int index) {
      return [this, index](const httplib::Request& req, httplib::Response& res) {
        Answer answer;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // The answer is copied under the lock, and the lock is dropped before any wait, so a
          // hanging handler blocks neither set() nor the other handlers.
          answer = answers_[index];
          accepts_[index] = req.get_header_value("Accept");
        }
        ++hits_[index];
        if (answer.hang) {
          // Leaves the request unanswered until the server's gate opens or 20 s pass, so a hanging
          // source ends only through the client's own limits or cancellation.
          http_.shutdownGate().wait(20s);
          return;
        }
        res.status = answer.status;
        res.set_content(answer.body, "application/json");
      };
    };
    http_.server().Get("/repos/norrowen/vellumar/releases/latest", serve(0));
    for (int m = 1; m <= 3; ++m) http_.server().Get("/m" + std::to_string(m) + "/vellumar/latest.json", serve(m));
    http_.server().Get("/m1/vellumar/moved.json", serve(4));
    // Requests here are not counted; the manifest they are sent on to is counted at index 4.
    http_.server().Get("/m4/vellumar/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(mirrorBase(1) + "/vellumar/moved.json");
    });
    http_.start();
  }

  void setRelease(Answer a) { set(0, std::move(a)); }
  void setMirror(int m, Answer a) { set(m, std::move(a)); }
  void set(int index, Answer a) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[index] = std::move(a);
  }
  int hits(int index) const { return hits_[index].load(); }
  std::string accept(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepts_[index];
  }

  std::string web() const { return http_.url("/web"); }
  std::string mirrorBase(int m) const { return http_.url("/m" + std::to_string(m)); }

  UpdateCheckOptions options() const {
    UpdateCheckOptions o;
    // The third field is the mirror list, given as comma-separated text of three bases.
    o.endpoints = UpdateEndpoints{http_.base(), web(), mirrorBase(1) + "," + mirrorBase(2) + "," + mirrorBase(3)};
    o.connectTimeout = 2s;
    o.receiveTimeout = 3s;
    // A time limit for the whole mirror source, separate from the per-request timeouts above.
    o.mirrorLimit = 3s;
    return o;
  }

  std::string assetName(const std::string& tag) const { return "Vellumar-" + tag + "-linux-x86_64.tar.gz"; }
  std::string assetUrl(const std::string& tag) const {
    return web() + "/norrowen/vellumar/releases/download/" + tag + "/" + assetName(tag);
  }
  std::string releasePage(const std::string& tag) const { return web() + "/norrowen/vellumar/releases/tag/" + tag; }

  Answer release(const std::string& tag) const {
    const json body = {{"tag_name", tag},
                       {"html_url", releasePage(tag)},
                       {"assets", json::array({{{"name", assetName(tag)},
                                                {"size", 2048},
                                                {"digest", "sha256:" + kSha},
                                                {"browser_download_url", assetUrl(tag)}}})}};
    return Answer{200, body.dump()};
  }
  // Takes any JSON, so tests can send numbers or arrays where a version string belongs.
  static Answer manifest(const json& version) { return Answer{200, json{{"version", version}}.dump()}; }

  static std::string failure(const std::function<void()>& call) {
    // Yields the StateError's text, or "(no StateError)" when the call returns normally.
    return testing::thrownText<StateError>(call, "(no StateError)");
  }

  LocalHttpServer http_;
  std::mutex mutex_;
  std::array<Answer, 5> answers_;
  std::array<std::string, 5> accepts_;
  std::array<std::atomic<int>, 5> hits_{};
};

TEST_F(UpdateCheckTest, EqualVersionsGoToTheReleaseApiWithItsArchive) {
  setRelease(release("v1.0.6"));
  setMirror(1, manifest("v1.0.6"));
  const UpdateInfo info = fetchLatest(options());
  EXPECT_EQ(info.version, "v1.0.6");
  EXPECT_EQ(info.releasePageUrl, releasePage("v1.0.6"));
  // The mirror page is the answering mirror's base plus "/vellumar/".
  EXPECT_EQ(info.mirrorPageUrl, mirrorBase(1) + "/vellumar/");
  ASSERT_TRUE(info.asset);
  EXPECT_EQ(*info.asset, (UpdateAsset{assetName("v1.0.6"), 2048, kSha, assetUrl("v1.0.6")}));
  // Each source asked once, with its media type; later mirrors not at all.
  EXPECT_EQ(hits(0), 1);
  EXPECT_EQ(hits(1), 1);
  // Mirror 1 answered, so mirror 2 is never asked.
  EXPECT_EQ(hits(2), 0);
  EXPECT_EQ(accept(0), "application/vnd.github+json");
  EXPECT_EQ(accept(1), "application/json");
}

TEST_F(UpdateCheckTest, ANewerMirrorVersionComesWithoutArchiveButWithTheReleasePage) {
  setRelease(release("v1.0.6"));
  setMirror(1, manifest("v1.0.7"));
  const UpdateInfo info = fetchLatest(options());
  EXPECT_EQ(info.version, "v1.0.7");
  // The archive belongs to the older tag, so a newer mirror version comes without one, while the
  // release page still comes from the API.
  EXPECT_FALSE(info.asset);
  EXPECT_EQ(info.releasePageUrl, releasePage("v1.0.6"));
  EXPECT_EQ(info.mirrorPageUrl, mirrorBase(1) + "/vellumar/");
}

TEST_F(UpdateCheckTest, WhenTheReleaseApiIsDownTheMirrorAnswersWithTheDefaultPage) {
  setRelease(Answer{503, "{}"});
  setMirror(1, manifest("v1.0.7"));
  UpdateInfo info = fetchLatest(options());
  // Without the API, the release page falls back to the code host's latest-release page.
  EXPECT_EQ(info, (UpdateInfo{"v1.0.7", web() + "/norrowen/vellumar/releases/latest", mirrorBase(1) + "/vellumar/",
                              std::nullopt}));

  // Also when nothing listens at the API's address.
  UpdateCheckOptions o = options();
  // Port 1 has no listener, so the connection fails and the mirror answers alone.
  o.endpoints.apiBase = "http://127.0.0.1:1";
  info = fetchLatest(o);
  EXPECT_EQ(info.version, "v1.0.7");
  EXPECT_FALSE(info.asset);
}

TEST_F(UpdateCheckTest, AFourPartMirrorVersionLosesToATagButStandsAlone) {
  setRelease(release("v1.0.6"));
  setMirror(1, manifest("v1.0.9.1"));
  UpdateInfo info = fetchLatest(options());
  EXPECT_EQ(info.version, "v1.0.6");  // it cannot be compared, so it is not newer
  EXPECT_TRUE(info.asset);

  setRelease(Answer{404, "{}"});
  info = fetchLatest(options());
  EXPECT_EQ(info.version, "v1.0.9.1");
  EXPECT_FALSE(info.asset);
  EXPECT_FALSE(isNewerVersion(info.version, kRunningVersion));
}

TEST_F(UpdateCheckTest, ABadMirrorVersionFallsThroughToTheNextMirror) {
  setRelease(Answer{404, "{}"});
  setMirror(1, manifest("1.0.7"));  // no leading v
  setMirror(2, manifest("v2"));     // a single number
  setMirror(3, manifest("v1.0"));   // two numbers pass
  const UpdateInfo info = fetchLatest(options());
  // Mirrors 1 and 2 fail on format, each asked once, and mirror 3's two-number version is
  // accepted.
  EXPECT_EQ(info.version, "v1.0");
  EXPECT_EQ(info.mirrorPageUrl, mirrorBase(3) + "/vellumar/");
  EXPECT_EQ(hits(1), 1);
  EXPECT_EQ(hits(2), 1);
  EXPECT_EQ(hits(3), 1);
}

TEST_F(UpdateCheckTest, AMirrorFailsWithTheFirstErrorOfItsList) {
  const UpdateCheckOptions o = options();
  net::HttpClient client;
  const auto mirrors = o.endpoints.mirrors();
  setMirror(1, Answer{404, "{}"});
  setMirror(2, manifest(json::array()));
  setMirror(3, Answer{200, "[1]"});
  // Mirrors 2 and 3 fail in other ways, yet the error raised is mirror 1's.
  EXPECT_EQ(failure([&] { fetchMirror(client, mirrors); }), "HTTP 404");
  setMirror(1, manifest(106));  // not text
  EXPECT_EQ(failure([&] { fetchMirror(client, mirrors); }), "bad-version");
  setMirror(1, Answer{200, "{\"version\": "});
  EXPECT_EQ(failure([&] { fetchMirror(client, mirrors); }), "bad-json");
  setMirror(1, Answer{200, "[\"v1.0.7\"]"});
  EXPECT_EQ(failure([&] { fetchMirror(client, mirrors); }), "HTTP 200");
  // An empty list fails without any request.
  EXPECT_EQ(failure([&] { fetchMirror(client, {}); }), "no-mirror");
}

TEST_F(UpdateCheckTest, AHangingFirstMirrorTimesTheMirrorSourceOut) {
  setRelease(release("v1.0.6"));
  setMirror(1, Answer{0, "", true});
  setMirror(2, manifest("v1.0.9"));  // would answer, but the source's time is up
  UpdateCheckOptions o = options();
  // The 300 ms source limit is far below the 5 s receive timeout, so a result within 2 s shows
  // that the source limit, not the request timeout, ended the wait.
  o.mirrorLimit = 300ms;
  o.receiveTimeout = 5s;

  const auto started = Clock::now();
  const UpdateInfo info = fetchLatest(o);
  EXPECT_LT(Clock::now() - started, 2s);
  EXPECT_EQ(info.version, "v1.0.6");
  EXPECT_TRUE(info.asset);
  EXPECT_EQ(info.mirrorPageUrl, mirrorBase(1) + "/vellumar/");  // the first mirror as the default
  EXPECT_EQ(hits(2), 0);

  net::HttpClient client;
  // Called on its own, the elapsed limit surfaces as a "timeout" error.
  EXPECT_EQ(failure([&] { fetchMirrorWithin(client, o.endpoints.mirrors(), 300ms); }), "timeout");
}

TEST_F(UpdateCheckTest, WhenBothFailTheReleaseApisErrorIsRaised) {
  // With every mirror failing, each error below comes from the release API alone.
  setMirror(1, Answer{500, "{}"});
  setMirror(2, Answer{500, "{}"});
  setMirror(3, Answer{500, "{}"});
  const struct {
    Answer release;
    const char* code;
  } cases[] = {
      {Answer{404, "{\"message\":\"Not Found\"}"}, "HTTP 404"},
      {Answer{200, "<html>"}, "bad-json"},
      {Answer{200, "[]"}, "HTTP 200"},
      {Answer{200, "{\"tag_name\":\"\"}"}, "bad-json"},
      {Answer{200, "{\"tag_name\":106}"}, "bad-json"},
      {Answer{200, "{\"name\":\"v1.0.6\"}"}, "bad-json"},
      {Answer{200, "\"\xff\xfe\""}, "HTTP 200"},  // not text
  };
  // Each case reuses the same three failing mirrors; the release body is printed when a case
  // fails.
  for (const auto& c : cases) {
    setRelease(c.release);
    EXPECT_EQ(failure([&] { fetchLatest(options()); }), c.code) << c.release.body;
  }

  UpdateCheckOptions o = options();
  o.endpoints.apiBase = "http://127.0.0.1:1";
  EXPECT_EQ(failure([&] { fetchLatest(o); }), "connectionError");
  // " , " leaves no mirror at all, and the API's connection error is still the one raised.
  o.endpoints.mirrorHostsText = " , ";
  EXPECT_EQ(failure([&] { fetchLatest(o); }), "connectionError");
}

TEST_F(UpdateCheckTest, TheReleaseApiHasOnlyTheGivenClientsTimeOuts) {
  setRelease(Answer{0, "", true});
  UpdateCheckOptions o = options();
  // Empty text leaves no mirrors, so only the API request is timed.
  o.endpoints.mirrorHostsText = "";
  net::HttpClientOptions fast;
  fast.receiveTimeout = 300ms;
  const net::HttpClient client(fast);
  const auto started = Clock::now();
  // The client's 300 ms receive timeout ends the request, not the 3 s set in the options.
  EXPECT_EQ(failure([&] { fetchLatest(o, &client); }), "receiveTimeout");
  EXPECT_LT(Clock::now() - started, 2s);
}

TEST_F(UpdateCheckTest, AReleasePageOffTheCodeHostIsReplacedByTheLatestReleasePage) {
  json body = json::parse(release("v1.0.6").body);
  // A page on another host, one sharing web()'s prefix without lying under it
  // (".../webevil.example/x"), a number and null are all replaced, while the archive is still
  // offered.
  for (const json& page : {json("http://127.0.0.1:9/evil"), json(web() + "evil.example/x"), json(5), json()}) {
    body["html_url"] = page;
    setRelease(Answer{200, body.dump()});
    setMirror(1, manifest("v1.0.6"));
    const UpdateInfo info = fetchLatest(options());
    EXPECT_EQ(info.releasePageUrl, web() + "/norrowen/vellumar/releases/latest") << page;
    EXPECT_TRUE(info.asset);
  }
}

TEST_F(UpdateCheckTest, AReleaseWithoutAValidArchiveOffersNone) {
  json body = json::parse(release("v1.0.6").body);
  // Same length in upper-case hex: the digest no longer passes, so no archive is offered, yet
  // v1.0.6 still stands over the older mirror version.
  body["assets"][0]["digest"] = "sha256:" + std::string(64, 'C');
  setRelease(Answer{200, body.dump()});
  setMirror(1, manifest("v1.0.5"));
  const UpdateInfo info = fetchLatest(options());
  EXPECT_EQ(info.version, "v1.0.6");
  EXPECT_FALSE(info.asset);

  // A tag that would lead the archive's name out of the downloads folder.
  body = json::parse(release("v1.0.6").body);
  body["tag_name"] = "v1.0.6/../../../.config/autostart/x";
  body["assets"][0]["name"] = "Vellumar-v1.0.6/../../../.config/autostart/x-linux-x86_64.tar.gz";
  setRelease(Answer{200, body.dump()});
  EXPECT_FALSE(fetchLatest(options()).asset);
}

// Mirror /m4 redirects to /m1/vellumar/moved.json, which is served from slot 4; the reported
// mirror page keeps the listed base /m4, not the redirect target.
TEST_F(UpdateCheckTest, ARedirectedManifestIsFollowed) {
  set(4, manifest("v1.0.8"));
  setRelease(release("v1.0.6"));
  UpdateCheckOptions o = options();
  o.endpoints.mirrorHostsText = mirrorBase(4);  // answers with a redirect to /m1/vellumar/moved.json
  const UpdateInfo info = fetchLatest(o);
  EXPECT_EQ(info.version, "v1.0.8");
  EXPECT_EQ(info.mirrorPageUrl, mirrorBase(4) + "/vellumar/");
  EXPECT_EQ(hits(4), 1);
}

TEST_F(UpdateCheckTest, ACancelledCheckStopsWithCancel) {
  setRelease(Answer{0, "", true});
  setMirror(1, Answer{0, "", true});
  UpdateCheckOptions o = options();
  // Both sources hang; a cancel from another thread after 100 ms must end the check with "cancel"
  // long before the 20 s hang.
  std::thread canceller([token = o.cancel] {
    std::this_thread::sleep_for(100ms);
    token.cancel();
  });
  const auto started = Clock::now();
  EXPECT_EQ(failure([&] { fetchLatest(o); }), "cancel");
  EXPECT_LT(Clock::now() - started, 2s);
  // Joined after the checks; the thread ends after about 100 ms either way.
  canceller.join();
}

// The launch-time check over a real settings store.
class LaunchCheckTest : public UpdateCheckTest {
 protected:
  // The base fixture's server starts first, then a settings store opens over a fresh database in
  // this fixture's own temporary folder.
  void SetUp() override {
    UpdateCheckTest::SetUp();
    db_ = AppDatabase::open((dir_ / "ledger.sqlite").string());
    settings_ = std::make_unique<SettingsRepository>(*db_);
  }
  void TearDown() override {
    // The settings repository is released before the database it was made from.
    settings_.reset();
    db_.reset();
  }
  TempDir dir_;
  std::unique_ptr<AppDatabase> db_;
  std::unique_ptr<SettingsRepository> settings_;
};

TEST_F(LaunchCheckTest, MakesNoRequestUnlessSwitchedOn) {
  setRelease(release("v1.0.6"));
  UpdateCheckService service(*settings_, options());
  EXPECT_FALSE(service.autoCheckEnabled());  // absent means off
  EXPECT_FALSE(service.checkOnLaunchIfEnabled());
  testing::storeSettingAsFound(settings_->database(), "update_auto_check", "yes");
  // Only the service's own "on" value counts; a stored "yes" leaves the check off.
  EXPECT_FALSE(service.checkOnLaunchIfEnabled());
  service.setAutoCheck(false);
  EXPECT_EQ(settings_->get("update_auto_check"), "off");
  EXPECT_FALSE(service.checkOnLaunchIfEnabled());
  // None of the calls so far reached the API or the first mirror.
  EXPECT_EQ(hits(0) + hits(1), 0);

  // Switched on later in the same run: the check still runs once.
  service.setAutoCheck(true);
  EXPECT_EQ(settings_->get("update_auto_check"), "on");
  EXPECT_TRUE(service.autoCheckEnabled());
  const auto found = service.checkOnLaunchIfEnabled();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, "v1.0.6");
  EXPECT_EQ(hits(0), 1);

  // A service checks at most once; a second call returns none without sending a request.
  EXPECT_FALSE(service.checkOnLaunchIfEnabled());
  EXPECT_EQ(hits(0), 1);
}

TEST_F(LaunchCheckTest, GivesOnlyANewerReleaseAndSwallowsFailures) {
  settings_->set("update_auto_check", "on");
  // "v1.0.5+8" is not reported as newer than the running version.
  setRelease(release("v1.0.5+8"));
  EXPECT_FALSE(UpdateCheckService(*settings_, options()).checkOnLaunchIfEnabled());

  setRelease(Answer{404, "{}"});
  setMirror(1, manifest("v1.0.6.1"));  // four parts: not newer than the running version
  EXPECT_FALSE(UpdateCheckService(*settings_, options()).checkOnLaunchIfEnabled());

  setMirror(1, Answer{500, "{}"});
  // A failing check returns none instead of throwing.
  EXPECT_FALSE(UpdateCheckService(*settings_, options()).checkOnLaunchIfEnabled());

  setMirror(1, manifest("v1.1"));
  const auto found = UpdateCheckService(*settings_, options()).checkOnLaunchIfEnabled();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, "v1.1");
  EXPECT_FALSE(found->asset);
}

TEST_F(LaunchCheckTest, ASecondCallWhileTheFirstWaitsGivesNone) {
  settings_->set("update_auto_check", "on");
  setRelease(Answer{0, "", true});
  setMirror(1, manifest("v1.0.7"));
  UpdateCheckOptions o = options();
  o.receiveTimeout = 600ms;
  UpdateCheckService service(*settings_, o);
  auto first = std::async(std::launch::async, [&] { return service.checkOnLaunchIfEnabled(); });
  while (hits(0) == 0) std::this_thread::sleep_for(5ms);
  // The first call is now inside the hanging API request; a concurrent second call returns none at
  // once instead of waiting for it.
  EXPECT_FALSE(service.checkOnLaunchIfEnabled());
  const auto found = first.get();  // the API timed out; the mirror's newer version stands
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, "v1.0.7");
  EXPECT_EQ(hits(0), 1);
  EXPECT_EQ(hits(1), 1);
}

}  // namespace
}  // namespace vellumar

/*
 * Exercises UpdateDownloader and verifyFile against one local HTTP server whose four GET handlers
 * stand for three mirrors and the code host. serveAs tells each handler how to answer, and hits_
 * counts the requests it gets. Each test sets those answers and calls download with settings()
 * that point at this server and a temporary Downloads folder. It then checks the returned path,
 * the folder's entries, the request counts, time bounds and the text of the thrown StateError.
 * Failure lists and hit counts assume the order mirrors 1 to 3, then the host. Two plain tests
 * cover defaultUpdateBaseDir and the built-in settings.
 */
#include "features/update_check/data/update_downloader.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/errors.h"
#include "core/utils/sha256.h"
#include "support/local_http_server.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;
using testing::readFile;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

const std::string kName = "Vellumar-v1.0.6-linux-x86_64.tar.gz";

// Builds 196608 bytes (192 KiB) with a 32-bit xorshift (shifts 13, 17, 5) from a fixed seed, so
// every run serves and hashes the same archive.
std::string archiveBytes() {
  std::string bytes(192 * 1024, '\0');
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return bytes;
}

void writeFile(const fs::path& file, const std::string& bytes) {
  // Binary mode passes the bytes unchanged, and opening truncates any earlier content of the file.
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

// Sorting keeps the comparisons with expected vectors independent of directory order.
// directory_iterator throws on a missing folder, so a passing check also shows that the downloader
// created the folder.
std::vector<std::string> folderEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// How a source answers.
enum class Serve {
  notFound,   // HTTP 404
  good,       // the archive, at full speed
  wrongHash,  // the archive's size, one byte changed
  slow,       // the archive at about 20 KiB/s
  fast,       // the archive at about 320 KiB/s, so it lasts past the grace period
  hang,       // no answer at all
  endless,    // chunked bytes without end
  oversized,  // announces and sends more than the archive's size
  redirect,   // sends the client to the code host's address
};

// Three mirrors ("/m1" … "/m3") and the code host's release download address on one local server.
class UpdateDownloaderTest : public ::testing::Test {
 protected:
  // Index 0 of how_ and hits_ is the code host; indexes 1 to 3 are the mirrors /m1 to /m3.
  static constexpr int kHost = 0;

  void SetUp() override {
    bytes_ = archiveBytes();
    asset_ = UpdateAsset{kName, static_cast<int64_t>(bytes_.size()), sha256Hex(bytes_), hostUrl()};
    // Each handler counts the request before answering, so the hit counts include requests that
    // later hang or fail.
    for (int source = 0; source <= 3; ++source) {
      http_.server().Get(pathOf(source), [this, source](const httplib::Request&, httplib::Response& res) {
        ++hits_[source];
        serve(source, res);
      });
    }
    http_.start();
    // Set again after start(), so the asset points at the address http_.url gives for the running
    // server.
    asset_.downloadUrl = hostUrl();
  }

  // A mirror path is the mirror base, a fixed folder and the asset name, the layout the downloader
  // builds from each entry of settings().mirrors.
  std::string pathOf(int source) const {
    return source == kHost ? "/web/norrowen/vellumar/releases/download/v1.0.6/" + kName
                           : "/m" + std::to_string(source) + "/vellumar/" + kName;
  }
  std::string hostUrl() const { return http_.url(pathOf(kHost)); }

  void serveAs(int source, Serve how) {
    // The lock is needed because handlers read how_ on server threads while the test thread
    // changes it between downloads.
    std::lock_guard<std::mutex> lock(mutex_);
    how_[source] = how;
  }

  // Sends `bytes` in pieces of `piece` bytes with `pause` between them; ends early when the server stops.
  void paced(httplib::Response& res, std::size_t piece, std::chrono::milliseconds pause, std::string bytes) {
    // The provider copies bytes, so it can outlive this call. It pauses only before pieces after
    // the first and writes at most what remains. The slow case sends 192 pieces of 1024 bytes with
    // 191 pauses of 50 ms, about 9.6 s; the fast case sends 12 pieces of 16 KiB with 11 pauses,
    // about 0.55 s.
    res.set_content_provider(bytes.size(), "application/octet-stream",
                             [this, piece, pause, bytes](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0 && http_.shutdownGate().wait(pause)) return false;
                               const std::size_t n = std::min(piece, bytes.size() - offset);
                               return sink.write(bytes.data() + offset, n);
                             });
  }

  void serve(int source, httplib::Response& res) {
    Serve how;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      how = how_[source];
    }
    switch (how) {
      case Serve::notFound:
        res.status = 404;
        res.set_content("Not Found", "text/plain");
        return;
      case Serve::good:
        res.set_content(bytes_, "application/octet-stream");
        return;
      case Serve::wrongHash: {
        std::string changed = bytes_;
        // Flips the low bit of byte 98304 and keeps the length, so only the digest check can
        // reject this copy.
        changed[changed.size() / 2] ^= 0x01;
        res.set_content(changed, "application/octet-stream");
        return;
      }
      case Serve::slow:
        paced(res, 1024, 50ms, bytes_);
        return;
      case Serve::fast:
        paced(res, 16 * 1024, 50ms, bytes_);
        return;
      case Serve::hang:
        // Sends nothing while it waits, so within the test timeouts the client gets no answer and
        // must time out or be cancelled.
        http_.shutdownGate().wait(20s);
        return;
      case Serve::endless:
        // No length is announced. A 16 KiB chunk from the start of the archive follows about every
        // millisecond until shutdown, so only a size limit in the client ends the transfer.
        res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
          ++endlessChunks_;
          if (http_.shutdownGate().wait(1ms)) return false;
          return sink.write(bytes_.data(), 16 * 1024);
        });
        return;
      case Serve::oversized:
        // Four extra bytes make 196612 in all, and the announced length matches them.
        res.set_content(bytes_ + "more", "application/octet-stream");
        return;
      case Serve::redirect:
        // The redirect targets the host path, so a followed redirect shows up in hits(kHost), not
        // in a second hit on the mirror.
        res.set_redirect(hostUrl());
        return;
    }
  }

  UpdateDownloaderSettings settings() const {
    UpdateDownloaderSettings s;
    s.targetFolder = [dir = folder()] { return dir.string(); };
    s.mirrors = {http_.url("/m1"), http_.url("/m2"), http_.url("/m3")};
    // A 300 ms grace, instead of the 30 s default, keeps slow-source tests short.
    // minBytesPerSecond keeps its default of 51200.
    s.grace = 300ms;
    s.connectTimeout = 2s;
    s.receiveTimeout = 3s;
    return s;
  }
  fs::path folder() const { return dir_ / "Downloads"; }
  fs::path target() const { return folder() / kName; }

  std::string failure(const UpdateDownloader& downloader, const net::CancelToken& cancel = net::CancelToken()) {
    // Gives "(no StateError)" when download returns normally, so a missing failure shows up as a
    // mismatched string.
    return testing::thrownText<StateError>([&] { downloader.download(asset_, cancel); }, "(no StateError)");
  }

  int hits(int source) const { return hits_[source].load(); }
  int totalHits() const { return hits(0) + hits(1) + hits(2) + hits(3); }

  TempDir dir_;
  std::string bytes_;
  UpdateAsset asset_;
  std::mutex mutex_;
  // Starts as all notFound, so a source a test never sets answers 404.
  std::array<Serve, 4> how_{Serve::notFound, Serve::notFound, Serve::notFound, Serve::notFound};
  // Atomic because the handlers increment these counters on server threads.
  std::array<std::atomic<int>, 4> hits_{};
  std::atomic<int> endlessChunks_{0};
  // Last, so it stops first: its threads may still be streaming bytes_ when a test ends.
  LocalHttpServer http_;
};

TEST_F(UpdateDownloaderTest, AVerifiedArchiveInTheFolderIsReturnedWithoutARequest) {
  fs::create_directories(folder());
  writeFile(target(), bytes_);
  serveAs(1, Serve::good);
  // Mirror 1 would serve, yet zero requests show the existing file passed its size and digest
  // checks and was returned as is.
  EXPECT_EQ(UpdateDownloader(settings()).download(asset_), target());
  EXPECT_EQ(totalHits(), 0);
}

TEST_F(UpdateDownloaderTest, ADamagedArchiveIsReplacedByTheFirstGoodTransfer) {
  fs::create_directories(folder());
  std::string damaged = bytes_;
  // XOR 0x7F on the first byte keeps the size, so the file can only fail on its digest.
  damaged[0] ^= 0x7F;
  writeFile(target(), damaged);
  serveAs(1, Serve::good);
  std::vector<std::pair<int64_t, int64_t>> progress;
  const fs::path got = UpdateDownloader(settings()).download(asset_, net::CancelToken(), [&](int64_t r, int64_t t) {
    progress.emplace_back(r, t);
  });
  EXPECT_EQ(got, target());
  EXPECT_EQ(readFile(target()), bytes_);
  // A single entry shows the damaged file was replaced and no temporary file was left beside it.
  EXPECT_EQ(folderEntries(folder()), std::vector<std::string>{kName});
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::make_pair(asset_.size, asset_.size));  // the announced length
}

TEST_F(UpdateDownloaderTest, EachSourceFailsInItsOwnWayUntilTheCodeHostDelivers) {
  serveAs(1, Serve::notFound);
  serveAs(2, Serve::slow);
  serveAs(3, Serve::wrongHash);
  serveAs(kHost, Serve::good);
  const auto started = Clock::now();
  // Each source is tried once, in order: mirror 1 gives 404, mirror 2 is dropped after its 300 ms
  // grace, mirror 3 fails the digest, and the host delivers. The 3 s bound is far below the
  // roughly 9.6 s the slow mirror would need.
  EXPECT_EQ(UpdateDownloader(settings()).download(asset_), target());
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_EQ(readFile(target()), bytes_);
  EXPECT_EQ(folderEntries(folder()), std::vector<std::string>{kName});
  for (int source = 0; source <= 3; ++source) EXPECT_EQ(hits(source), 1) << source;
}

TEST_F(UpdateDownloaderTest, WhenAllFailEveryFailureIsListedInSourceOrder) {
  serveAs(1, Serve::notFound);
  serveAs(2, Serve::slow);
  serveAs(3, Serve::wrongHash);
  // Port 1 has no listener, so the host attempt ends in a connection error rather than an HTTP
  // status.
  asset_.downloadUrl = "http://127.0.0.1:1/web/norrowen/vellumar/releases/download/v1.0.6/" + kName;  // nothing listens
  const std::string message = failure(UpdateDownloader(settings()));
  // Entries follow "download-failed: " and are joined by "; " in the order mirrors 1 to 3, then
  // host. The second and third texts belong to the slow mirror and the wrong-digest mirror.
  const std::string expected =
      "download-failed: 127.0.0.1 badResponse HTTP 404; 127.0.0.1 过慢; 127.0.0.1 校验不符; "
      "127.0.0.1 connectionError SocketException ";
  // Only the prefix is fixed because the connection error's text goes on after its exception name;
  // the next check shows that no fifth entry follows.
  EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
  EXPECT_EQ(message.find("; ", expected.size()), std::string::npos) << message;
  EXPECT_TRUE(folderEntries(folder()).empty());  // no archive, no partial file
}

TEST_F(UpdateDownloaderTest, ASlowSourceIsAbandonedAfterTheGracePeriodAndAFastOneRunsToItsEnd) {
  serveAs(1, Serve::slow);  // ~20 KiB/s against a minimum of 50 KiB/s
  serveAs(2, Serve::fast);  // ~320 KiB/s for about 0.6 s, past the 0.3 s grace period
  std::vector<std::pair<Clock::time_point, int64_t>> reports;
  const auto started = Clock::now();
  // Mirror 1 is dropped after about 0.3 s and mirror 2 then takes about 0.55 s, so the call lasts
  // at least the 600 ms asserted below, and mirror 3 is never reached.
  const fs::path got = UpdateDownloader(settings()).download(asset_, net::CancelToken(), [&](int64_t r, int64_t) {
    reports.emplace_back(Clock::now(), r);
  });
  EXPECT_EQ(got, target());
  EXPECT_EQ(readFile(target()), bytes_);
  EXPECT_EQ(hits(1), 1);
  EXPECT_EQ(hits(2), 1);
  EXPECT_EQ(hits(3), 0);
  // The slow source ran through its grace period before it was given up.
  ASSERT_FALSE(reports.empty());
  EXPECT_GE(Clock::now() - started, 600ms);
  EXPECT_LT(Clock::now() - started, 4s);
  // The fast source's own transfer lasted beyond the grace period and reached the end.
  EXPECT_EQ(reports.back().second, asset_.size);
}

TEST_F(UpdateDownloaderTest, ASlowOnlySourceFailsAsTooSlowNearTheEndOfItsGrace) {
  UpdateDownloaderSettings s = settings();
  s.mirrors = {http_.url("/m1")};
  serveAs(1, Serve::slow);
  serveAs(kHost, Serve::notFound);
  const auto started = Clock::now();
  // With a single mirror the list has two entries: the slow mirror's, then the host's 404.
  EXPECT_EQ(failure(UpdateDownloader(s)), "download-failed: 127.0.0.1 过慢; 127.0.0.1 badResponse HTTP 404");
  const auto took = Clock::now() - started;
  // The time bounds show the slow mirror was dropped at its 300 ms grace, well before the 3 s
  // receive timeout.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 2s);
}

TEST_F(UpdateDownloaderTest, CancellingDuringTheSecondSourceTriesNoFurtherSource) {
  serveAs(1, Serve::notFound);
  serveAs(2, Serve::hang);
  serveAs(3, Serve::good);
  serveAs(kHost, Serve::good);
  net::CancelToken cancel;
  // Waits until the hanging mirror has its request, then cancels 50 ms into the hang.
  std::thread user([&] {
    while (hits(2) == 0) std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(50ms);
    cancel.cancel();
  });
  const auto started = Clock::now();
  // A cancel gives the bare text "cancelled" instead of a download-failed list. Ending under 2 s,
  // below the 3 s receive timeout, shows the wait on the hanging source was cut short.
  EXPECT_EQ(failure(UpdateDownloader(settings()), cancel), "cancelled");
  user.join();
  EXPECT_LT(Clock::now() - started, 2s);
  // Mirror 3 and the host would both serve the archive, yet neither was asked.
  EXPECT_EQ(hits(3), 0);
  EXPECT_EQ(hits(kHost), 0);
  EXPECT_TRUE(folderEntries(folder()).empty());  // no partial file, hidden or not
}

TEST_F(UpdateDownloaderTest, CancellingWhileBytesArriveLeavesNoPartialFile) {
  serveAs(1, Serve::slow);
  serveAs(2, Serve::good);
  UpdateDownloaderSettings s = settings();
  // A 10 s grace keeps the slow mirror from being dropped before the cancel.
  s.grace = 10s;
  net::CancelToken cancel;
  int64_t seen = 0;
  EXPECT_EQ(testing::thrownText<StateError>(
                [&] {
                  UpdateDownloader(s).download(asset_, cancel, [&](int64_t r, int64_t) {
                    seen = r;
                    // Cancels inside the progress callback once 4096 bytes, four of the slow
                    // mirror's pieces, have been reported.
                    if (r >= 4096) cancel.cancel();
                  });
                },
                "(none)"),
            "cancelled");
  EXPECT_GE(seen, 4096);
  // Mirror 2 never being asked shows that cancel ends the whole download, not only the current
  // source.
  EXPECT_EQ(hits(2), 0);
  EXPECT_TRUE(folderEntries(folder()).empty());
}

TEST_F(UpdateDownloaderTest, AnEndlessStreamIsStoppedOnceItPassesTheDeclaredSize) {
  serveAs(1, Serve::endless);
  serveAs(2, Serve::oversized);
  serveAs(3, Serve::endless);
  // Mirrors 1 and 3 stream without end and mirror 2 announces 4 bytes too many; all three must
  // fail before the host's good copy is taken.
  serveAs(kHost, Serve::good);
  int64_t most = 0;
  const auto started = Clock::now();
  EXPECT_EQ(UpdateDownloader(settings()).download(asset_, net::CancelToken(),
                                                  [&](int64_t r, int64_t) { most = std::max(most, r); }),
            target());
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_LE(most, asset_.size + 64 * 1024);  // stopped within a chunk or so of the declared size
  EXPECT_EQ(readFile(target()), bytes_);

  // Now the host streams without end too. Removing the file keeps the verified copy from being
  // returned with no requests.
  serveAs(kHost, Serve::endless);
  fs::remove(target());
  // The oversized answer fails with the same text as the endless streams, giving four identical
  // entries.
  EXPECT_EQ(failure(UpdateDownloader(settings())),
            "download-failed: 127.0.0.1 超出声明大小; 127.0.0.1 超出声明大小; 127.0.0.1 超出声明大小; "
            "127.0.0.1 超出声明大小");
  EXPECT_TRUE(folderEntries(folder()).empty());
}

TEST_F(UpdateDownloaderTest, ARedirectIsFollowedAndAHangingSourceTimesOut) {
  serveAs(1, Serve::hang);
  serveAs(2, Serve::redirect);
  serveAs(kHost, Serve::good);
  UpdateDownloaderSettings s = settings();
  // A 300 ms receive timeout makes the hanging mirror 1 fail quickly.
  s.receiveTimeout = 300ms;
  EXPECT_EQ(UpdateDownloader(s).download(asset_), target());
  EXPECT_EQ(readFile(target()), bytes_);
  // Mirror 2's redirect fetched the archive from the host path, so mirror 3 is skipped and the
  // host counts exactly that one request.
  EXPECT_EQ(hits(3), 0);
  EXPECT_EQ(hits(kHost), 1);

  serveAs(2, Serve::notFound);
  serveAs(kHost, Serve::notFound);
  fs::remove(target());
  // Mirror 3 was never set and still answers 404. The list therefore reads: receive timeout, then
  // 404 from mirror 2, mirror 3 and the host.
  EXPECT_EQ(failure(UpdateDownloader(s)),
            "download-failed: 127.0.0.1 receiveTimeout; 127.0.0.1 badResponse HTTP 404; 127.0.0.1 badResponse HTTP "
            "404; 127.0.0.1 badResponse HTTP 404");
}

TEST_F(UpdateDownloaderTest, OnlyThisProgramsOwnLeftoversAreRemovedBeforeAFetch) {
  // A folder named like a leftover must survive the cleanup.
  fs::create_directories(folder() / "Vellumar-folder.part");
  // Removed: a .part file of another archive version, one with any text between the name prefix
  // and .part, and the hidden per-download form with a six-character suffix.
  const std::vector<std::string> stale = {"Vellumar-v1.0.4-linux-x86_64.tar.gz.part", "Vellumar-x.part",
                                          ".Vellumar-v1.0.6-linux-x86_64.tar.gz.part.Ab3xYz"};
  // Kept: names not ending in .part, an empty middle, another prefix or letter case, a suffix
  // after .part, and a hidden name whose suffix is longer than six characters.
  const std::vector<std::string> kept = {"Vellumar-v1.0.4-linux-x86_64.tar.gz", "Vellumar-v1.0.4-macos.dmg",
                                         "Vellumar-.part", "report.part", "vellumar-x.part", "notes.txt",
                                         "Vellumar-x.part.bak", ".Vellumar-x.part.toolong7"};
  for (const auto& name : stale) writeFile(folder() / name, "old");
  for (const auto& name : kept) writeFile(folder() / name, "mine");
  writeFile(dir_ / "elsewhere.part", "mine");
  // The symlink named like a leftover stays, and its target outside the folder keeps its text, so
  // directories and links are not removed.
  fs::create_symlink(dir_ / "elsewhere.part", folder() / "Vellumar-link.part");
  serveAs(1, Serve::good);

  EXPECT_EQ(UpdateDownloader(settings()).download(asset_), target());
  std::vector<std::string> expected = kept;
  expected.push_back(kName);
  expected.push_back("Vellumar-folder.part");
  expected.push_back("Vellumar-link.part");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folderEntries(folder()), expected);
  EXPECT_EQ(readFile(dir_ / "elsewhere.part"), "mine");
}

TEST_F(UpdateDownloaderTest, TheTargetFolderIsCreatedWithItsParents) {
  UpdateDownloaderSettings s = settings();
  // Three missing levels are placed below the temporary folder.
  s.targetFolder = [dir = dir_.path()] { return (dir / "a" / "b" / "c").string(); };
  serveAs(1, Serve::good);
  EXPECT_EQ(UpdateDownloader(s).download(asset_), dir_ / "a" / "b" / "c" / kName);
}

TEST_F(UpdateDownloaderTest, AnAssetWhoseNameLeavesTheFolderIsRefusedBeforeAnyRequest) {
  serveAs(1, Serve::good);
  // A parent step, an absolute path, a separator and an empty name are each refused.
  for (const std::string name : {"../Vellumar-v1.0.6-linux-x86_64.tar.gz", "/tmp/x", "a/b", ""}) {
    asset_.name = name;
    EXPECT_EQ(failure(UpdateDownloader(settings())), "bad-asset") << name;
  }
  asset_.name = kName;
  // A valid name with size 0 is refused as well.
  asset_.size = 0;
  EXPECT_EQ(failure(UpdateDownloader(settings())), "bad-asset");
  // No case reached the server, so every check happens before a request.
  EXPECT_EQ(totalHits(), 0);
}

TEST_F(UpdateDownloaderTest, VerifyFileChecksExistenceSizeAndDigest) {
  fs::create_directories(folder());
  const fs::path file = folder() / "archive";
  // A missing file fails. Then one byte short, one bit changed in the last byte, and finally the
  // exact bytes are checked in turn.
  EXPECT_FALSE(verifyFile(file, asset_));
  writeFile(file, bytes_.substr(1));
  EXPECT_FALSE(verifyFile(file, asset_));
  std::string changed = bytes_;
  changed.back() ^= 0x01;
  writeFile(file, changed);
  EXPECT_FALSE(verifyFile(file, asset_));
  writeFile(file, bytes_);
  EXPECT_TRUE(verifyFile(file, asset_));
  UpdateAsset upper = asset_;
  // An upper-case copy of the same digest fails, so the expected digest is matched as given, with
  // no case folding.
  for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(verifyFile(file, upper));
  EXPECT_FALSE(verifyFile(folder(), asset_));  // a folder is no archive
}

TEST(UpdateBaseDir, IsTheDownloadsFolderElseAFolderInTheTemporaryOne) {
  TempDir tmp;
  {
    testing::ScopedEnv downloads("XDG_DOWNLOAD_DIR", (tmp / "下载").c_str());
    // When XDG_DOWNLOAD_DIR is set, it is returned as the base.
    EXPECT_EQ(defaultUpdateBaseDir(), (tmp / "下载").string());
  }
  {
    // The folder a Chinese desktop names in user-dirs.dirs, not ~/Downloads.
    testing::ScopedEnv noDownloads("XDG_DOWNLOAD_DIR", nullptr);
    // With XDG_DOWNLOAD_DIR and XDG_CONFIG_HOME unset, the folder is read from
    // $HOME/.config/user-dirs.dirs, with $HOME expanded.
    testing::ScopedEnv home("HOME", tmp.str().c_str());
    testing::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    std::filesystem::create_directories(tmp / ".config");
    std::ofstream(tmp / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n";
    EXPECT_EQ(defaultUpdateBaseDir(), (tmp / "下载").string());
  }
  testing::ScopedEnv noDownloads("XDG_DOWNLOAD_DIR", nullptr);
  testing::ScopedEnv noHome("HOME", nullptr);
  testing::ScopedEnv temp("TMPDIR", tmp.str().c_str());
  // With neither the variable nor HOME available, the base is a fixed subfolder of TMPDIR.
  EXPECT_EQ(defaultUpdateBaseDir(), (tmp / "vellumar-update").string());
}

TEST(UpdateDownloaderDefaults, AreTheBuiltInMirrorsFiftyKiBPerSecondAndThirtySeconds) {
  const UpdateDownloaderSettings s;
  EXPECT_EQ(s.mirrors, mirrorHosts());
  // 51200 bytes per second is 50 × 1024.
  EXPECT_EQ(s.minBytesPerSecond, 51200);
  EXPECT_EQ(s.grace, 30s);
  EXPECT_EQ(s.connectTimeout, 10s);
  EXPECT_EQ(s.receiveTimeout, 30s);
}

}  // namespace
}  // namespace vellumar

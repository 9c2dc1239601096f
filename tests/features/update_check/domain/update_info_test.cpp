/*
 * Tests the pure helpers that turn a release listing into an UpdateAsset. pickAsset finds the
 * entry named assetFileName(tag, suffix), checks its digest, size and download address against
 * kWhere, and rejects tags unfit for a file name. The tag, file-name, mirror-version and digest
 * checks are also tested on their own, as are mirrorHosts parsing and the addresses
 * UpdateEndpoints builds. No test uses the network; the local addresses only have to agree with
 * each other.
 */
#include "features/update_check/domain/update_info.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace vellumar {
namespace {

using nlohmann::json;

const std::string kSha(64, 'a');
const UpdateEndpoints kWhere{"http://127.0.0.1:1", "http://127.0.0.1:2", "http://127.0.0.1:3"};

std::string downloadUrl(const std::string& name) { return kWhere.releaseDownloadPrefix() + "v1.0.6/" + name; }

// The defaults make a valid entry, with a prefixed lower-case digest, size 1234 and the
// downloadUrl address, so each case changes only one field.
json entry(const std::string& name, json digest = "sha256:" + std::string(64, 'a'), json size = 1234,
           std::optional<json> url = std::nullopt) {
  return json{{"name", name}, {"digest", digest}, {"size", size}, {"browser_download_url", url.value_or(downloadUrl(name))}};
}

const std::string kLinux = "Vellumar-v1.0.6-linux-x86_64.tar.gz";
const std::string kWindows = "Vellumar-v1.0.6-windows.zip";

TEST(PickAsset, TakesThisPlatformsArchiveWithItsDigestSizeAndAddress) {
  // Non-object items, a name that is not text, and the other platform's archive are passed over.
  // The picked digest comes back without its prefix.
  const json assets = json::array({entry(kWindows), "not an object", json{{"name", 5}}, entry(kLinux)});
  const auto asset = pickAsset(assets, "v1.0.6", kWhere);
  ASSERT_TRUE(asset);
  EXPECT_EQ(*asset, (UpdateAsset{kLinux, 1234, kSha, downloadUrl(kLinux)}));
}

TEST(PickAsset, TheWindowsArchiveKeepsItsOwnName) {
  EXPECT_EQ(assetFileName("v1.0.6", kWindowsAssetSuffix), kWindows);
  EXPECT_EQ(assetFileName("v1.0.6"), kLinux);
  const json assets = json::array({entry(kLinux), entry(kWindows)});
  const auto asset = pickAsset(assets, "v1.0.6", kWhere, kWindowsAssetSuffix);
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->name, kWindows);
  EXPECT_EQ(asset->downloadUrl, downloadUrl(kWindows));
}

TEST(PickAsset, AnInvalidEntryGivesNone) {
  const std::string foreign = "http://127.0.0.1:9/norrowen/vellumar/releases/download/v1.0.6/" + kLinux;
  const struct {
    const char* what;
    json entry;
  } cases[] = {
      {"upper-case digest", entry(kLinux, "sha256:" + std::string(64, 'A'))},
      {"digest without prefix", entry(kLinux, std::string(64, 'a'))},
      {"short digest", entry(kLinux, "sha256:" + std::string(63, 'a'))},
      {"digest not text", entry(kLinux, 5)},
      {"size 0", entry(kLinux, "sha256:" + kSha, 0)},
      {"negative size", entry(kLinux, "sha256:" + kSha, -4)},
      {"size not integer", entry(kLinux, "sha256:" + kSha, 12.5)},
      {"size as text", entry(kLinux, "sha256:" + kSha, "1234")},
      {"foreign host", entry(kLinux, "sha256:" + kSha, 1234, foreign)},
      {"other project", entry(kLinux, "sha256:" + kSha, 1234, json(kWhere.webBase + "/other/vellumar/releases/download/" + kLinux))},
      {"address not text", entry(kLinux, "sha256:" + kSha, 1234, json(7))},
  };
  // Each case breaks one rule: the digest must be 64 lower-case hex characters after the exact
  // prefix, the size a positive JSON integer, and the address text under kWhere's release download
  // prefix.
  for (const auto& c : cases) {
    EXPECT_FALSE(pickAsset(json::array({c.entry}), "v1.0.6", kWhere)) << c.what;
  }
}

TEST(PickAsset, TheFirstEntryWithTheWantedNameDecides) {
  // The first entry with the wanted name has size 0, and the valid duplicate after it is not used.
  const json assets = json::array({entry(kLinux, "sha256:" + kSha, 0), entry(kLinux)});
  EXPECT_FALSE(pickAsset(assets, "v1.0.6", kWhere));
}

TEST(PickAsset, NoListNoAsset) {
  // Null, an object keyed like an array and an empty array all give none.
  EXPECT_FALSE(pickAsset(json(), "v1.0.6", kWhere));
  EXPECT_FALSE(pickAsset(json::object({{"0", entry(kLinux)}}), "v1.0.6", kWhere));
  EXPECT_FALSE(pickAsset(json::array(), "v1.0.6", kWhere));
}

TEST(PickAsset, ATagThatIsNoVersionGivesNone) {
  // The tag comes from the network and becomes part of a file name in the downloads folder.
  for (const std::string& tag : std::vector<std::string>{"v1.0.6/../../x", "../v1.0.6", "v1..0", "v1.0.6/x", "v1.0.6\\x", "release-1",
                                "v1.0.6\nx", "", "v1.0.6 ", std::string("v1.0.6\0x", 8)}) {
    // Each entry is otherwise valid for its tag, so only the tag check can reject it. The last bad
    // tag keeps its NUL because it is built with length 8.
    const json assets = json::array({entry(assetFileName(tag), "sha256:" + kSha, 1234,
                                           json(kWhere.releaseDownloadPrefix() + assetFileName(tag)))});
    EXPECT_FALSE(pickAsset(assets, tag, kWhere)) << tag;
  }
  // Accepted: with or without a leading v of either case, pre-release and build parts, and four
  // numbers.
  for (const std::string tag : {"v1.0.6", "1.0.6", "V2", "v1.0.6-rc.1", "v1.0.6+build-7.x", "v1.2.3.4"}) {
    const json assets = json::array({entry(assetFileName(tag), "sha256:" + kSha, 1234,
                                           json(kWhere.releaseDownloadPrefix() + assetFileName(tag)))});
    EXPECT_TRUE(pickAsset(assets, tag, kWhere)) << tag;
  }
}

TEST(ReleaseTags, AreVersionsWithOptionalPreReleaseAndBuildParts) {
  EXPECT_TRUE(isReleaseTag("v1"));
  EXPECT_TRUE(isReleaseTag("1.0.5+7"));
  // Refused: five numbers, an empty pre-release, an empty build identifier, a slash and a
  // 65-character tag.
  EXPECT_FALSE(isReleaseTag("v1.2.3.4.5"));
  EXPECT_FALSE(isReleaseTag("v1.0-"));
  EXPECT_FALSE(isReleaseTag("v1.0+a..b"));
  EXPECT_FALSE(isReleaseTag("v1.0-beta/x"));
  EXPECT_FALSE(isReleaseTag("v" + std::string(64, '1')));
}

TEST(PlainFileNames, HaveNoSeparatorNoDotDotAndNoControlCharacter) {
  EXPECT_TRUE(isPlainFileName("Vellumar-v1.0.6-linux-x86_64.tar.gz"));
  // Spaces and non-ASCII letters are allowed.
  EXPECT_TRUE(isPlainFileName("账本 1.zip"));
  // Refused: empty, any "..", either slash, tab, DEL and an embedded NUL, which is kept by the
  // length-3 string.
  for (const std::string& name : std::vector<std::string>{"", "..", "a/b", "a\\b", "a..b", "a\tb", "a\x7f", std::string("a\0b", 3)}) {
    EXPECT_FALSE(isPlainFileName(name)) << name;
  }
}

TEST(MirrorHosts, SplitsAtCommasTrimsAndDropsEmptyEntries) {
  // Spaces and tabs around entries are trimmed, and empty entries between commas are dropped.
  EXPECT_EQ(mirrorHosts(" http://10.0.0.1 ,,http://10.0.0.2,\thttp://10.0.0.3 ,"),
            (std::vector<std::string>{"http://10.0.0.1", "http://10.0.0.2", "http://10.0.0.3"}));
  EXPECT_TRUE(mirrorHosts(" , ").empty());
  EXPECT_EQ(mirrorFolder("http://10.0.0.1"), "http://10.0.0.1/vellumar/");
}

TEST(MirrorHosts, TheBuiltInListIsThreePlainHttpIpv4Addresses) {
  const auto hosts = mirrorHosts();
  ASSERT_EQ(hosts.size(), 3u);
  for (const std::string& host : hosts) {
    ASSERT_EQ(host.rfind("http://", 0), 0u) << host;
    const std::string rest = host.substr(7);
    // Only the shape is checked: digits and exactly three dots after the scheme, not the range of
    // each number.
    EXPECT_EQ(rest.find_first_not_of("0123456789."), std::string::npos) << host;
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '.'), 3) << host;
  }
}

TEST(UpdateEndpoints, BuildTheFixedPathsOnTheConfiguredAddresses) {
  const auto& built = UpdateEndpoints::builtIn();
  EXPECT_EQ(built.releaseApiUrl(), "https://api.github.com/repos/norrowen/vellumar/releases/latest");
  EXPECT_EQ(built.latestReleasePage(), "https://github.com/norrowen/vellumar/releases/latest");
  EXPECT_EQ(built.releaseDownloadPrefix(), "https://github.com/norrowen/vellumar/releases/download/");
  // The API path is placed on the first configured address.
  EXPECT_EQ(kWhere.releaseApiUrl(), "http://127.0.0.1:1/repos/norrowen/vellumar/releases/latest");
}

TEST(MirrorVersions, AreAVAndTwoToFourNumbers) {
  // Mirror versions are stricter than release tags: only a lower-case v and two to four numbers,
  // so "v2" and "1.0.6" fail here, though isReleaseTag accepts "v1" and "1.0.5+7".
  for (const char* v : {"v1.0", "v1.0.6", "v1.2.3.4", "v10.20"}) EXPECT_TRUE(isMirrorVersion(v)) << v;
  for (const char* v : {"1.0.6", "v2", "V1.0.6", "v1.2.3.4.5", "v1.0.6-beta", "v1..0", "v1.0 ", "v"}) {
    EXPECT_FALSE(isMirrorVersion(v)) << v;
  }
}

TEST(Digests, AreSha256PrefixAndLowerCaseHex) {
  // Returns the 64 hex characters without the prefix. A non-hex letter, an upper-case prefix or a
  // 65th character gives none.
  EXPECT_EQ(digestSha256("sha256:" + std::string(64, 'f')), std::string(64, 'f'));
  EXPECT_FALSE(digestSha256("sha256:" + std::string(64, 'g')));
  EXPECT_FALSE(digestSha256("SHA256:" + std::string(64, 'f')));
  EXPECT_FALSE(digestSha256("sha256:" + std::string(65, 'f')));
}

}  // namespace
}  // namespace vellumar

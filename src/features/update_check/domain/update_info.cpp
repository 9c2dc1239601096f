/*
 * Builds the update addresses from one built-in set and checks what a release lists before any of
 * it names a file or is fetched. Mirror versions, release tags and file names are checked with
 * small character tests and dottedRuns. pickAsset joins them: it derives the wanted archive name
 * from the tag, finds the first entry of that name, and accepts it only with a well-formed digest,
 * a positive size and an address under the release download prefix.
 */
#include "features/update_check/domain/update_info.h"

#include <nlohmann/json.hpp>

#include <cstdint>

#include "core/utils/text.h"

namespace vellumar {

namespace {

// Mirror addresses are plain HTTP by design: the archive they serve is trusted only through the
// SHA-256 that the code host's release API published over HTTPS. These are placeholders from the
// documentation range (never routed) until the project runs mirrors of its own.
constexpr const char* kBuiltInMirrorHosts = "http://203.0.113.10,http://203.0.113.11,http://203.0.113.12";
constexpr const char* kProjectPath = "/norrowen/vellumar";
constexpr std::size_t kMaxTagBytes = 64;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }
bool isIdentifierChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated non-empty runs for which `allowed` holds; the count of runs within [minParts, maxParts].
template <class Pred>
bool dottedRuns(std::string_view s, std::size_t minParts, std::size_t maxParts, Pred allowed) {
  // Walks the text run by run, each run ending at the next dot or at the end; an empty run (from
  // "1..2", a leading or trailing dot, or empty input) fails at once. Example: "1.2.3" gives three
  // runs and passes with limits 2..4, while "1" gives one run and fails a minimum of 2.
  std::size_t parts = 0;
  while (true) {
    const auto dot = s.find('.');
    const std::string_view run = s.substr(0, dot);
    if (run.empty()) return false;
    for (const char c : run) {
      if (!allowed(c)) return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return parts >= minParts && parts <= maxParts;
}

std::string withoutTrailingSlash(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

const UpdateEndpoints& UpdateEndpoints::builtIn() {
  // Built once on first use and shared by reference for the rest of the run.
  static const UpdateEndpoints endpoints{"https://api.github.com", "https://github.com", kBuiltInMirrorHosts};
  return endpoints;
}

std::string UpdateEndpoints::releaseApiUrl() const {
  return withoutTrailingSlash(apiBase) + "/repos" + kProjectPath + "/releases/latest";
}

std::string UpdateEndpoints::latestReleasePage() const {
  return withoutTrailingSlash(webBase) + kProjectPath + "/releases/latest";
}

std::string UpdateEndpoints::releaseDownloadPrefix() const {
  return withoutTrailingSlash(webBase) + kProjectPath + "/releases/download/";
}

std::vector<std::string> UpdateEndpoints::mirrors() const { return mirrorHosts(mirrorHostsText); }

std::vector<std::string> mirrorHosts(std::string_view text) {
  std::vector<std::string> hosts;
  for (const std::string& entry : text::split(text, ",")) {
    std::string trimmed = text::trim(entry);
    if (!trimmed.empty()) hosts.push_back(std::move(trimmed));
  }
  return hosts;
}

std::vector<std::string> mirrorHosts() { return mirrorHosts(UpdateEndpoints::builtIn().mirrorHostsText); }

std::string mirrorFolder(std::string_view base) { return std::string(base) + "/vellumar/"; }

bool isMirrorVersion(std::string_view version) {
  if (version.empty() || version.front() != 'v') return false;
  // The "v" is stripped before counting, so "v1.0" (two numeric runs) passes, while "v1" (one run)
  // and "v1.0-rc" (a letter) fail.
  return dottedRuns(version.substr(1), 2, 4, isDigit);
}

std::optional<std::string> digestSha256(std::string_view digest) {
  constexpr std::string_view kPrefix = "sha256:";
  // Exactly 7 prefix bytes plus 64 digits, 71 in all; upper-case hex is refused, matching the
  // lower-case text verifyFile compares against.
  if (digest.size() != kPrefix.size() + 64 || digest.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const std::string_view hex = digest.substr(kPrefix.size());
  for (const char c : hex) {
    if (!isLowerHex(c)) return std::nullopt;
  }
  return std::string(hex);
}

bool isReleaseTag(std::string_view tag) {
  if (tag.empty() || tag.size() > kMaxTagBytes) return false;
  // Only one leading "v" or "V" is dropped; the build part is cut at the first "+" before the
  // pre-release is cut at the first "-", so "v1.2.3-rc.1+b.5" leaves "1.2.3" for the final numeric
  // check.
  if (tag.front() == 'v' || tag.front() == 'V') tag.remove_prefix(1);
  std::string_view build;
  if (const auto plus = tag.find('+'); plus != std::string_view::npos) {
    build = tag.substr(plus + 1);
    if (!dottedRuns(build, 1, kMaxTagBytes, isIdentifierChar)) return false;
    tag = tag.substr(0, plus);
  }
  if (const auto dash = tag.find('-'); dash != std::string_view::npos) {
    if (!dottedRuns(tag.substr(dash + 1), 1, kMaxTagBytes, isIdentifierChar)) return false;
    tag = tag.substr(0, dash);
  }
  return dottedRuns(tag, 1, 4, isDigit);
}

bool isPlainFileName(std::string_view name) {
  // ".." is refused anywhere in the name, not only as a whole component, so "a..b" fails too.
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string assetFileName(std::string_view tag, std::string_view suffix) {
  // Example: tag "v1.0.6" with suffix "windows.zip" gives "Vellumar-v1.0.6-windows.zip".
  return "Vellumar-" + std::string(tag) + "-" + std::string(suffix);
}

std::optional<UpdateAsset> pickAsset(const nlohmann::json& assets, std::string_view tag,
                                     const UpdateEndpoints& endpoints, std::string_view suffix) {
  if (!assets.is_array()) return std::nullopt;
  // The tag comes from the network and becomes part of a path in the downloads folder.
  if (!isReleaseTag(tag)) return std::nullopt;
  const std::string wanted = assetFileName(tag, suffix);
  // The tag passed isReleaseTag, but the suffix was never checked, so the whole name is tested
  // once more.
  if (!isPlainFileName(wanted)) return std::nullopt;

  for (const auto& entry : assets) {
    if (!entry.is_object()) continue;
    const auto name = entry.find("name");
    if (name == entry.end() || !name->is_string() || name->get_ref<const std::string&>() != wanted) continue;

    // The first entry with the wanted name decides, valid or not.
    const auto digest = entry.find("digest");
    const auto size = entry.find("size");
    const auto url = entry.find("browser_download_url");
    if (digest == entry.end() || !digest->is_string()) return std::nullopt;
    auto sha = digestSha256(digest->get_ref<const std::string&>());
    if (!sha) return std::nullopt;
    if (size == entry.end() || !size->is_number_integer()) return std::nullopt;
    int64_t bytes = 0;
    // nlohmann keeps a non-negative parsed integer as unsigned; one above INT64_MAX cannot fit the
    // int64_t size and is refused rather than wrapping negative.
    if (size->is_number_unsigned()) {
      const auto u = size->get<uint64_t>();
      if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
      bytes = static_cast<int64_t>(u);
    } else {
      bytes = size->get<int64_t>();
    }
    if (bytes <= 0) return std::nullopt;
    if (url == entry.end() || !url->is_string()) return std::nullopt;
    const std::string& address = url->get_ref<const std::string&>();
    // rfind from position 0 matches only at the start, so this is a prefix test: an address on
    // another host or path gives none.
    if (address.rfind(endpoints.releaseDownloadPrefix(), 0) != 0) return std::nullopt;
    return UpdateAsset{wanted, bytes, std::move(*sha), address};
  }
  return std::nullopt;
}

}  // namespace vellumar

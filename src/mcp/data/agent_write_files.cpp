#include "mcp/data/agent_write_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "core/storage/atomic_file.h"
#include "core/storage/backup_files.h"
#include "core/storage/database_copy.h"
#include "core/storage/durable_file.h"
#include "core/storage/file_mode.h"
#include "core/storage/regular_file.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "core/utils/text.h"

namespace fs = std::filesystem;

namespace vellumar::mcp {

namespace {

constexpr const char* kBackupPrefix = "ledger-mcp-";
constexpr const char* kBackupSuffix = ".sqlite";
constexpr int64_t kMaxAuditLimit = 500;

// The failure with its path, so the words the agent reads name the file ("没有权限：…").
[[noreturn]] void throwErrno(const char* what, const fs::path& path) {
  const int err = errno;
  throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

std::string join(const std::string& folder, const char* name) { return (fs::path(folder) / name).string(); }

// Writes all bytes to an open descriptor, then flushes them to disk.
void writeAllAndSync(int fd, const std::string& bytes, const std::string& path) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throwErrno("write", path);
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) throwErrno("fsync", path);
}

// Closes the descriptor when the scope ends, whatever happened.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The marker is a few dozen bytes; anything past this bound is no marker of ours.
constexpr std::size_t kMarkerBound = 64 * 1024;
// How far back from its end the audit log is read for its last lines (500 at most are asked for).
constexpr std::size_t kAuditTailBound = 4 * 1024 * 1024;
constexpr std::size_t kAuditChunk = 64 * 1024;

// The whole marker, or nothing when it does not exist; anything there that is no regular file, or
// holds more than the bound, throws (core/storage/regular_file.h), as do other errors. With
// `identity`, also the identity of the very file the bytes came from (taken on the open descriptor).
std::optional<std::string> readMarkerBytes(const std::string& path, MarkerIdentity* identity = nullptr) {
  const auto file = RegularFile::open(path);
  if (!file) return std::nullopt;
  if (identity) {
    const struct stat& st = file->status();
    *identity = MarkerIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                             static_cast<int64_t>(st.st_size),
                             static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                             static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
  }
  return file->readAll(kMarkerBound);
}

std::string twoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// "YYYY-MM-DD HH:MM:SS" in local time.
std::string auditTime(const DateTime& at) { return formatDateTime(at) + ":" + twoDigits(at.second()); }

// A whole decimal integer (optionally signed) within 64 bits.
std::optional<int64_t> wholeNumber(const std::string& s) {
  size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (i == s.size()) return std::nullopt;
  for (size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return std::nullopt;
  try {
    size_t used = 0;
    const long long v = std::stoll(s, &used, 10);
    if (used != s.size()) return std::nullopt;
    return v;
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
}

// Lines split at "\n", "\r\n" or "\r".
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      out.push_back(std::move(line));
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(std::move(line));
  return out;
}

// The last `keep` lines of the audit log that are not blank, oldest first; nothing when it does not
// exist. Read from the end a chunk at a time, never more than kAuditTailBound bytes: the log only
// grows, and an agent asks for its last 500 lines at most.
std::optional<std::vector<std::string>> lastAuditLines(const std::string& path, std::size_t keep) {
  const auto file = RegularFile::open(path);
  if (!file) return std::nullopt;
  const int64_t end = file->size();
  int64_t from = end;
  std::string tail;
  std::vector<std::string> lines;
  while (from > 0 && static_cast<std::size_t>(end - from) < kAuditTailBound) {
    const auto step = static_cast<int64_t>(std::min(kAuditChunk, kAuditTailBound - static_cast<std::size_t>(end - from)));
    const int64_t at = std::max<int64_t>(0, from - step);
    tail.insert(0, file->readAt(at, static_cast<std::size_t>(from - at)));
    from = at;
    // Before the first line break the text may be the end of a line that starts further back.
    std::string_view whole = tail;
    if (from > 0) {
      const auto firstBreak = whole.find_first_of("\r\n");
      whole = firstBreak == std::string_view::npos ? std::string_view() : whole.substr(firstBreak + 1);
    }
    lines.clear();
    for (auto& l : linesOf(std::string(whole)))
      if (!text::trim(l).empty()) lines.push_back(std::move(l));
    if (lines.size() >= keep) break;
  }
  if (lines.size() > keep) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(keep));
  return lines;
}

// The order key of a backup name: (stamp text, number), a plain stamp counting as number 1.
std::pair<std::string, int64_t> backupKey(const std::string& fileName) {
  std::string rest = fileName;
  const auto dot = rest.rfind('.');
  if (dot != std::string::npos) rest.resize(dot);
  rest = rest.size() > 11 ? rest.substr(11) : std::string();
  return stampAndNumber(rest);
}

struct BackupFile {
  std::string name;
  int64_t bytes = 0;
  int64_t mtime = 0;
};

// The backups directly in the folder (regular files only, links not followed). A file that
// another process removes while we look is simply not there.
std::vector<BackupFile> backupFiles(const std::string& folder) {
  std::vector<BackupFile> out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (errno == ENOENT) return out;
    throwErrno("opendir", folder);
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (!isBackupName(name)) continue;
    struct stat st {};
    if (::lstat((fs::path(folder) / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back({name, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtime)});
  }
  ::closedir(dir);
  return out;
}

void sortOldestFirst(std::vector<BackupFile>& files) {
  std::sort(files.begin(), files.end(),
            [](const BackupFile& a, const BackupFile& b) { return backupBefore(a.name, b.name); });
}

// Keeps the newest kKeptBackups of `files`, the folder's backups as listed. A file another process
// pruned first is not an error; one it added meanwhile is pruned by the next write.
void prune(const std::string& folder, std::vector<BackupFile> files) {
  if (files.size() <= static_cast<size_t>(kKeptBackups)) return;
  sortOldestFirst(files);
  for (size_t i = 0; i + kKeptBackups < files.size(); ++i) {
    const fs::path path = fs::path(folder) / files[i].name;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throwErrno("unlink", path.string());
  }
}

// Gives the finished copy "ledger-mcp-<stamp>.sqlite", else the same with -2, -3, …, by renames
// that never replace: two processes in the same second never take the same name, and no name is
// visible before its copy is whole. Numbering goes on after the highest backup of the stamp still
// there: a name freed by pruning is not reused, since the new backup would then sort as the oldest
// and be the next one pruned.
// `files` (the folder's backups as listed) gains the new one.
std::string takeBackupName(const fs::path& finished, const std::string& folder, const std::string& stamp,
                           std::vector<BackupFile>& files) {
  int64_t n = 1;
  for (const auto& f : files) {
    const auto key = backupKey(f.name);
    if (key.first == stamp) n = std::max(n, key.second + 1);
  }
  const fs::path target = renameToFreeName(finished, fs::path(folder) / (kBackupPrefix + stamp), kBackupSuffix, n);
  files.push_back({target.filename().string(), 0, 0});
  return target.string();
}

}  // namespace

std::string auditIdText(const Json& id) {
  if (id.is_string()) return id.get<std::string>();
  if (id.is_number_integer()) return id.is_number_unsigned() ? std::to_string(id.get<uint64_t>())
                                                             : std::to_string(id.get<int64_t>());
  return dumpCompact(id);
}

void appendAudit(const std::string& dataDir, const std::string& op, const Json& id) {
  std::string idText = auditIdText(id);
  // One entry is one line: a line break inside an id would forge a second entry.
  std::replace_if(idText.begin(), idText.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  const std::string line = auditTime(clock::now()) + " " + op + " " + idText + "\n";
  const std::string path = join(dataDir, kAuditLogName);
  // O_APPEND with the whole line in one write: lines of several processes interleave whole. The
  // open never waits (a FIFO under the log's name would, for a reader), and only a regular file is
  // written: the line goes nowhere else.
  requireRegularFile(path);
  Fd f{::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666)};  // less the umask
  if (f.fd < 0) {
    if (errno == ENXIO) throw NotRegularFileError(path, fileKindText(S_IFIFO));  // a FIFO nobody reads
    throwErrno("open", path);
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) throwErrno("stat", path);
  if (!S_ISREG(st.st_mode)) throw NotRegularFileError(path, fileKindText(st.st_mode));
  writeAllAndSync(f.fd, line, path);
}

Json parseAuditLine(const std::string& line) {
  const std::string time = text::utf16Cut(line, 19);
  const std::string rest = text::trim(std::string_view(line).substr(time.size()));
  const auto pieces = rest.empty() ? std::vector<std::string>{} : text::split(rest, " ");
  const std::string op = pieces.empty() ? std::string() : pieces[0];
  const std::string idText =
      pieces.size() > 1 ? text::join(std::vector<std::string>(pieces.begin() + 1, pieces.end()), " ") : std::string();
  Json entry = Json::object();
  entry["time"] = time;
  entry["op"] = op;
  if (const auto n = wholeNumber(idText)) entry["id"] = *n;
  else entry["id"] = idText;
  return entry;
}

Json readAudit(const std::string& dataDir, int64_t limit) {
  Json out = Json::array();
  const auto keep = static_cast<size_t>(std::clamp<int64_t>(limit, 1, kMaxAuditLimit));
  const auto lines = lastAuditLines(join(dataDir, kAuditLogName), keep);
  if (!lines) return out;
  for (auto it = lines->rbegin(); it != lines->rend(); ++it) out.push_back(parseAuditLine(*it));
  return out;
}

void writeMarker(const std::string& dataDir, const std::string& op, const Json& id) {
  Json marker = Json::object();
  marker["time"] = clock::nowMs() / 1000;
  marker["op"] = op;
  marker["id"] = id;
  // Through a temporary file of this process and call, flushed and renamed over the old marker, so a
  // reader sees the old or the new one whole. The marker is the program's own: a link under its name
  // is replaced, not followed. The folder is not synced: after a power loss the marker may name the
  // write before, which is all a marker that only tells the window to look again can lose (the
  // audit line and the ledger are on the disk).
  writeFileAtomically(join(dataDir, kMarkerName), dumpCompact(marker), {},
                      AtomicWrite{.followLinks = false, .syncFolder = false});
}

std::optional<Json> parseMarker(const std::string& bytes) {
  if (!text::isValidUtf8(bytes)) return std::nullopt;
  Json parsed = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

std::optional<Json> readMarker(const std::string& dataDir) {
  const auto bytes = readMarkerBytes(join(dataDir, kMarkerName));
  if (!bytes) return std::nullopt;
  return parseMarker(*bytes);
}

std::optional<MarkerFile> readMarkerFile(const std::string& dataDir) {
  MarkerFile out;
  auto bytes = readMarkerBytes(join(dataDir, kMarkerName), &out.identity);
  if (!bytes) return std::nullopt;
  out.bytes = std::move(*bytes);
  return out;
}

std::string mcpBackupDir(const std::string& dataDir) { return join(dataDir, kBackupDirName); }

bool isBackupName(const std::string& name) {
  const std::string prefix = kBackupPrefix, suffix = kBackupSuffix;
  return name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool backupBefore(const std::string& a, const std::string& b) {
  const auto ka = backupKey(a), kb = backupKey(b);
  if (const int c = text::compareUtf16(ka.first, kb.first)) return c < 0;
  if (ka.second != kb.second) return ka.second < kb.second;
  return a < b;  // only for a stable order of odd names
}

std::string backupBeforeWrite(db::Database& db, const std::string& dataDir) {
  if (db.inTransaction()) throw std::logic_error("a backup needs the database outside any transaction");
  const std::string folder = mcpBackupDir(dataDir);
  fs::create_directories(folder);
  // A write killed while copying left its temporary file; the next write clears it away.
  removeDeadTemporaries(folder, [](std::string_view base) { return isBackupName(std::string(base)); });
  const std::string stamp = fileStamp(clock::now());
  // Filled under a temporary name of this process and named only when whole: another process may
  // list or stage a backup at any moment. A copy of the ledger is no more open than the ledger.
  const fs::path temp = temporarySibling(folder, std::string(kBackupPrefix) + stamp + kBackupSuffix);
  std::string target;
  std::vector<BackupFile> files;
  try {
    // SQLite writes the copy without a sync of its own; this one sync puts it on the disk whole
    // before it takes its name.
    copyDatabaseInto(db.handle(), temp, derivedFileMode({db.path()}));
    durable::syncFile(temp);
    // One listing serves the name and the pruning.
    files = backupFiles(folder);
    target = takeBackupName(temp, folder, stamp, files);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
  // One folder sync makes the new name and the pruned ones durable together, before the write
  // this backup guards is committed.
  prune(folder, std::move(files));
  durable::syncFolder(folder);
  return target;
}

Json listBackups(const std::string& dataDir) {
  return listNewestBackups(dataDir, std::numeric_limits<size_t>::max()).newest;
}

BackupListing listNewestBackups(const std::string& dataDir, size_t limit) {
  auto files = backupFiles(mcpBackupDir(dataDir));
  BackupListing out;
  const size_t listed = std::min(limit, files.size());
  out.leftOut = files.size() - listed;
  // Only the newest need their order.
  std::partial_sort(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(listed), files.end(),
                    [](const BackupFile& a, const BackupFile& b) { return backupBefore(b.name, a.name); });
  for (size_t i = 0; i < listed; ++i) {
    Json entry = Json::object();
    entry["file"] = files[i].name;
    entry["bytes"] = files[i].bytes;
    entry["time"] = files[i].mtime;
    out.newest.push_back(std::move(entry));
  }
  return out;
}

}  // namespace vellumar::mcp

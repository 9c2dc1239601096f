#pragma once
// Files that someone may read while we write them, written so that a reader (or the next start after
// a crash) sees either the old content or the whole new one, never a part.
//
//   writeFileAtomically("/home/u/.cursor/mcp.json", text);   // temp file beside it, synced, renamed
//   if (!writeNewFile(backupPath, text)) { /* name taken */ }
//   renameNoReplace(tempPath, finalPath);                     // throws when finalPath exists
//
// Every failure throws std::filesystem::filesystem_error naming the operation and the path.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace vellumar {

// The file a path finally names: symbolic links are followed, a dangling one included (its target
// need not exist yet); a relative link target counts from the link's folder. The path itself when it
// is no link. Throws with ELOOP after 40 links.
std::filesystem::path resolveSymlinks(const std::filesystem::path& path);

// How writeFileAtomically treats the name and its folder.
struct AtomicWrite {
  // A link at the path is followed, so it stays a link (a configuration the user keeps elsewhere).
  // Without, the new file takes the name itself, whatever was there (a file only the program makes,
  // where a link could only send the write somewhere else).
  bool followLinks = true;
  // The folder is synced after the rename, so that the new name outlives a power loss. A file that
  // only tells a reader something, rewritten whole every time, can do without.
  bool syncFolder = true;
};

// Replaces the content of the file that path names (links followed, so a link stays a link) with
// bytes: written to a new file in the same folder, synced, then renamed over the target. An existing
// file's permission bits are kept; a new file gets 0666 less the umask. A file made from others
// (modeSources: an export of the ledger) has no group or other bit that one of them lacks. The
// folder must exist. Leftover temporary files of this target whose process has ended are removed.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         const std::vector<std::filesystem::path>& modeSources = {}, const AtomicWrite& how = {});

// Creates the file, which must not exist yet, with bytes and syncs it. False when the name is taken.
// The file gets mode less the umask.
bool writeNewFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0666);

// Gives `from` the name `to` when nothing has that name yet; throws (EEXIST) when something has.
// Works on file systems without atomic no-replace renames or hard links too (checked, then renamed).
void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// The names of a numbered series: stem + suffix, then stem + "-2" + suffix, "-3", … (a backup made
// in the same second as another: "ledger-backup-20260301-093005-2.sqlite").
std::filesystem::path numberedName(const std::filesystem::path& stem, int64_t number, std::string_view suffix);

// Makes the first free name of that series, from number `first` on, its own. `take` claims one name
// by an operation that never replaces (a create with O_EXCL, a no-replace rename, a hard link) and
// gives false when something has that name already; the next number is tried then. So two writers
// in the same second, of one process or two, never end up with one name: no name is looked at
// first and taken later. Gives the name taken; any failure of `take` passes on.
std::filesystem::path takeFreeName(const std::filesystem::path& stem, std::string_view suffix,
                                   const std::function<bool(const std::filesystem::path&)>& take, int64_t first = 1);

// takeFreeName by a no-replace rename of the finished file `from`.
std::filesystem::path renameToFreeName(const std::filesystem::path& from, const std::filesystem::path& stem,
                                       std::string_view suffix, int64_t first = 1);

// Gives the file `from` names a second name `to` (a hard link) when nothing has that name yet: false
// when something has. Throws on any other failure (ENOTSUP, EPERM or EXDEV where the file system
// has no hard links).
bool linkNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a finished file (and, for a folder, its entries) to the disk. Anything else at the path
// (a FIFO, a device) has nothing to flush and is not opened.
void syncPath(const std::filesystem::path& path);

// A name for a temporary file in folder that no other writer of this process or another uses:
// "." + base + ".tmp-" + process id + "-" + a counter.
std::filesystem::path temporarySibling(const std::filesystem::path& folder, std::string_view base);

// A process that was killed while writing leaves its temporary file behind. Removes, directly in
// folder, every file that temporarySibling named for a base that `ours` accepts and whose process
// no longer runs, and the -journal, -wal or -shm SQLite kept beside one; files of running
// processes (this one included) stay. A folder that cannot be listed, or a file that cannot be
// removed, is left as it is. Gives how many were removed.
int removeDeadTemporaries(const std::filesystem::path& folder, const std::function<bool(std::string_view base)>& ours);

// Whether a process of that id runs now.
bool processRuns(long pid);

}  // namespace vellumar

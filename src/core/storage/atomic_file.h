#pragma once
// Files that someone may read while we write them, written so that a reader (or the next start after
// a crash) sees either the old content or the whole new one, never a part.
//
//   writeFileAtomically("/home/u/.cursor/mcp.json", text);   // temp file beside it, synced, renamed
//   if (!writeNewFile(backupPath, text)) { /* name taken */ }
//   renameNoReplace(tempPath, finalPath);                     // throws when finalPath exists
//
// Every failure throws std::filesystem::filesystem_error naming the operation and the path.
#include <filesystem>
#include <string_view>

namespace vellumar {

// The file a path finally names: symbolic links are followed, a dangling one included (its target
// need not exist yet); a relative link target counts from the link's folder. The path itself when it
// is no link. Throws with ELOOP after 40 links.
std::filesystem::path resolveSymlinks(const std::filesystem::path& path);

// Replaces the content of the file that path names (links followed, so a link stays a link) with
// bytes: written to a new file in the same folder, synced, then renamed over the target. An existing
// file's permission bits are kept; a new file gets 0666 less the umask. The folder must exist.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Creates the file, which must not exist yet, with bytes and syncs it. False when the name is taken.
bool writeNewFile(const std::filesystem::path& path, std::string_view bytes);

// Gives `from` the name `to` when nothing has that name yet; throws (EEXIST) when something has.
// Works on file systems without atomic no-replace renames or hard links too (checked, then renamed).
void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a finished file (and, for a folder, its entries) to the disk.
void syncPath(const std::filesystem::path& path);

// A name for a temporary file in folder that no other writer of this process or another uses:
// "." + base + ".tmp-" + process id + "-" + a counter.
std::filesystem::path temporarySibling(const std::filesystem::path& folder, std::string_view base);

}  // namespace vellumar

#pragma once
// Making file moves survive a crash or power loss: a file is flushed to disk before it is renamed
// into place, and the folder is flushed after the rename, so after a restart either the old name
// or the complete new file is there, never a name pointing at half-written data.
//
//   durable::syncFile(temp);                      // fsync of the file's data
//   durable::renameFile(temp, finalPath);         // sync temp, rename, sync the folder
//   durable::renameFile(a, b, durable::NoReplace); // refuses (returns false) when b exists
//   durable::linkOrCopy(a, b);                    // b names a's file too (or a copy of it)
//
// Built on the atomic-file helpers (core/storage/atomic_file.h); what this adds is one call for the
// sync-rename-sync sequence and a hook that lets tests stop a process at each of its steps.
// Failures throw std::filesystem::filesystem_error.
#include <filesystem>
#include <functional>
#include <string>

namespace vellumar::durable {

void syncFile(const std::filesystem::path& file);
void syncFolder(const std::filesystem::path& folder);

enum RenameMode { Replace, NoReplace };

// Syncs `from`, renames it to `to` and syncs the folder of `to`. With NoReplace an existing `to`
// is never touched: the call then returns false and nothing moves.
bool renameFile(const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode = Replace);

// Gives the file `from` names the second name `to` without moving it: a hard link, or where the file
// system has none, a copy (written under a temporary name, synced, then named). Syncs the folder of
// `to`. An existing `to` is never touched: the call then returns false.
bool linkOrCopy(const std::filesystem::path& from, const std::filesystem::path& to);

// Tests watch (and can stop a process at) every step of a multi-file operation: the hook is
// called with a short description before and after each rename ("rename a -> b", "renamed a -> b")
// and each link ("link a -> b", "linked a -> b")
// and after each sync ("synced a"), and with the names of the steps callers mark with step().
void setStepHookForTesting(std::function<void(const std::string& step)> hook);
void step(const std::string& description);

}  // namespace vellumar::durable

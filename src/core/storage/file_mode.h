#pragma once
// Permission bits of the files the program writes. A file of our own (a marker, a download) gets
// what the user's umask allows; a copy or a file made from another (a backup of the ledger, a
// configuration's backup, a CSV export) is never more open than what it was made from: a copy of
// a private (0600) file is private, whatever the umask.
//
//   const mode_t mode = derivedFileMode({ledgerPath});        // 0600 for a 0600 ledger
//   ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace vellumar {

// The process's umask, read without changing it (another thread may be creating a file).
mode_t currentUmask();

// 0666 less the umask: what a new file of our own gets.
mode_t newFileMode();

// The group and other bits (07700 plus those of 0077) that every existing source has; sources that
// do not exist restrict nothing.
mode_t sourceMask(const std::vector<std::filesystem::path>& sources);

// newFileMode() without any group or other bit that an existing source lacks.
mode_t derivedFileMode(const std::vector<std::filesystem::path>& sources);

// Takes from the file every group or other bit that an existing source lacks (never adds any).
// Throws std::filesystem::filesystem_error when the bits cannot be set.
void restrictToSources(const std::filesystem::path& file, const std::vector<std::filesystem::path>& sources);

}  // namespace vellumar

#pragma once
// The words the user reads for a failure. SQLite and the file system report in English ("database
// is locked", "No space left on device"); every place where an error reaches the user (the
// window's toasts and error states, background work, the server's tool results, the start-up
// messages) goes through errorText, and the English stays on standard error for diagnosis.
//
//   try { ... } catch (const std::exception& e) {
//     std::fprintf(stderr, "vellumar: %s\n", e.what());         // the original, for diagnosis
//     show(errorText(e));                                      // "账本正被其他程序写入，请稍后再试"
//   }
//
// Mapped: SQLite failures by their result code (busy or locked, disk full, I/O error, constraint,
// read-only, a damaged file), file-system failures by their error number (ENOSPC, EROFS, EACCES, …), and running
// out of memory. A refusal of our own (StateError, ArgumentError, FormatError) already carries its
// words; any other failure (an SQL statement SQLite refuses, say) keeps its own text.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vellumar {

// Another connection holds the write lock longer than the busy time-out.
inline constexpr std::string_view kLedgerBusyText = "账本正被其他程序写入，请稍后再试";
// The start of every message about a full disk; the place follows after "：".
inline constexpr std::string_view kDiskFullText = "磁盘空间不足";

// A damaged database file (SQLite's "database disk image is malformed", or no database at all).
// The message it ends ("无法读取：", "暂存备份失败：", "自动备份失败：") names the file's role.
inline constexpr std::string_view kFileDamagedText = "文件已损坏，不是完整的账本数据库";

// What a failure says, whoever catches it: the one function every catch point goes through (the
// window's actions, its screens and providers, background work, query watchers, model replies,
// the server's tools, the start-up messages).
struct FailureWords {
  std::string text;      // the words the user reads
  std::string original;  // the failure's own text when the words differ (for standard error), else empty
  // A refusal of ours or a failure of a known kind; false for anything unforeseen (a fault to
  // diagnose: written to standard error as such).
  bool expected = true;
};
FailureWords failureWords(const std::exception& error);
FailureWords failureWords(const std::exception_ptr& error);

// The words of a failure of a kind known here, or nothing.
std::optional<std::string> knownErrorText(const std::exception& error);
// failureWords(error).text: the known kinds mapped, every other its own text; empty for no error.
std::string errorText(const std::exception& error);
std::string errorText(const std::exception_ptr& error);

// A busy or locked database (another process is writing): worth trying again later.
bool isLedgerBusy(const std::exception& error);
// The disk (or the user's quota) is full.
bool isDiskFull(const std::exception& error);

}  // namespace vellumar

#include "core/error_text.h"

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

#include "core/db/sqlite.h"
#include "core/errors.h"

namespace fs = std::filesystem;

namespace vellumar {

namespace {

// ": <place>" when there is one.
std::string at(const std::string& place) { return place.empty() ? std::string() : "：" + place; }

// The folder of a file: where a full or read-only disk is, and never the name of a half-written
// temporary file.
std::string folderOf(const std::string& file) {
  if (file.empty()) return file;
  const fs::path parent = fs::path(file).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

std::string diskFull(const std::string& file) { return std::string(kDiskFullText) + at(folderOf(file)); }

// The words of an error number of the file system; nothing for one without words of its own.
std::optional<std::string> systemText(int number, const std::string& path) {
  switch (number) {
    case ENOSPC:
    case EDQUOT:
      return diskFull(path);
    case EROFS:
      return "磁盘是只读的，无法写入" + at(folderOf(path));
    case EACCES:
    case EPERM:
      return "没有权限" + at(path);
    case ENOENT:
      return "文件或文件夹不存在" + at(path);
    case EEXIST:
      return "文件已存在" + at(path);
    case ENOTDIR:
      return "路径中有一段不是文件夹" + at(path);
    case EISDIR:
      return "这是文件夹，不是文件" + at(path);
    case EIO:
      return "磁盘读写出错" + at(path);
    case EFBIG:
      // A file-size limit of the process (ulimit -f), or of the file system.
      return "文件超过了系统允许的大小上限，无法写入" + at(path);
    case ENOMEM:
      return std::string("内存不足");
    case ENAMETOOLONG:
      return "文件名过长" + at(path);
    case EMFILE:
    case ENFILE:
      return std::string("打开的文件过多，请关闭一些程序后再试");
    default:
      return std::nullopt;
  }
}

// The failures a user can meet on a sound ledger: another program's lock, a full or failing disk,
// a broken rule of the schema, a read-only file. Any other SQLite failure (a statement SQLite
// refuses, a file it cannot open) keeps SQLite's own text: it names what an agent's statement got
// wrong, and for our own statements it is a fault to diagnose, not a state to explain.
std::optional<std::string> sqliteText(const db::SqliteError& e) {
  const std::string& file = e.file();
  switch (e.primaryCode()) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return std::string(kLedgerBusyText);
    case SQLITE_FULL:
      return diskFull(file);
    case SQLITE_IOERR:
      // SQLite reports a full disk as SQLITE_FULL, or, on some writes, as an I/O error whose
      // system error number says it (the number means something only after an I/O failure).
      if (auto words = systemText(e.systemErrno(), file)) return *words;
      return "读写数据库文件出错（磁盘错误）" + at(file);
    case SQLITE_READONLY:
      return "数据库文件是只读的，无法保存修改" + at(file);
    case SQLITE_CONSTRAINT:
      switch (e.code()) {
        case SQLITE_CONSTRAINT_FOREIGNKEY:
          return std::string("引用的记录不存在，或仍有其他记录引用它");
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
          return std::string("已有相同的记录");
        case SQLITE_CONSTRAINT_NOTNULL:
          return std::string("缺少必填的数据");
        case SQLITE_CONSTRAINT_CHECK:
          return std::string("数据不符合要求");
        case SQLITE_CONSTRAINT_TRIGGER:
          // Only a trigger of our own connection (the file's never run) raises this: its words stand.
          return std::nullopt;
        default:
          return std::string("数据不符合账本的约束");
      }
    case SQLITE_NOMEM:
      return std::string("内存不足");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return std::string(kFileDamagedText);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> knownErrorText(const std::exception& error) {
  if (const auto* e = dynamic_cast<const db::SqliteError*>(&error)) return sqliteText(*e);
  if (const auto* e = dynamic_cast<const fs::filesystem_error*>(&error)) {
    if (e->code().category() == std::generic_category() || e->code().category() == std::system_category())
      return systemText(e->code().value(), e->path1().string());
    return std::nullopt;
  }
  if (const auto* e = dynamic_cast<const std::system_error*>(&error)) {
    if (e->code().category() == std::generic_category() || e->code().category() == std::system_category())
      return systemText(e->code().value(), {});
    return std::nullopt;
  }
  if (dynamic_cast<const std::bad_alloc*>(&error)) return std::string("内存不足");
  return std::nullopt;
}

FailureWords failureWords(const std::exception& error) {
  // Our own refusals carry their words.
  if (dynamic_cast<const StateError*>(&error) || dynamic_cast<const ArgumentError*>(&error) ||
      dynamic_cast<const FormatError*>(&error))
    return {error.what(), {}, true};
  if (auto words = knownErrorText(error)) {
    const bool same = *words == error.what();
    return {std::move(*words), same ? std::string() : std::string(error.what()), true};
  }
  return {error.what(), {}, false};
}

FailureWords failureWords(const std::exception_ptr& error) {
  if (!error) return {{}, {}, true};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return failureWords(e);
  } catch (...) {
  }
  return {"未知错误", {}, false};
}

std::string errorText(const std::exception& error) { return failureWords(error).text; }

std::string errorText(const std::exception_ptr& error) { return failureWords(error).text; }

bool isLedgerBusy(const std::exception& error) {
  const auto* e = dynamic_cast<const db::SqliteError*>(&error);
  return e && (e->primaryCode() == SQLITE_BUSY || e->primaryCode() == SQLITE_LOCKED);
}

bool isDiskFull(const std::exception& error) {
  if (const auto* e = dynamic_cast<const db::SqliteError*>(&error))
    return e->primaryCode() == SQLITE_FULL ||
           (e->primaryCode() == SQLITE_IOERR && (e->systemErrno() == ENOSPC || e->systemErrno() == EDQUOT));
  if (const auto* e = dynamic_cast<const std::system_error*>(&error))
    return e->code() == std::errc::no_space_on_device || e->code().value() == EDQUOT;
  return false;
}

}  // namespace vellumar

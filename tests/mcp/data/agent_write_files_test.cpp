// The files beside the ledger about agent writes: audit log, marker and pre-write backups.
#include "mcp/data/agent_write_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/db/app_database.h"
#include "core/storage/backup_files.h"
#include "core/storage/regular_file.h"
#include "core/utils/clock.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

// Binary mode and truncation write the bytes exactly, '\r' included, over any earlier content.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class AgentWriteFiles : public ::testing::Test {
 protected:
  std::string dataDir() const { return dir.str(); }
  fs::path backups() const { return dir / "mcp_backups"; }
  std::vector<std::string> listedFiles() {
    std::vector<std::string> names;
    // In the order listBackups gives, newest first.
    for (const auto& e : listBackups(dataDir())) names.push_back(e["file"].get<std::string>());
    return names;
  }

  // Members are built in declaration order: a fixed time zone and a fixed clock come before the
  // folder, so every stamp in names and log lines is predictable.
  testing::ScopedTz tz{"Asia/Shanghai"};
  clock::ScopedFixedClock now{DateTime::local(2026, 3, 5, 9, 7, 3)};
  testing::TempDir dir;
};

TEST_F(AgentWriteFiles, AuditLinesAreAppendedWholeAndReadBackNewestFirst) {
  appendAudit(dataDir(), "add_transaction", 42);
  // The clock counts milliseconds: 61 s moves the stamp by one minute and one second.
  now.advance(61 * 1000);
  appendAudit(dataDir(), "update_fx_rate", "USD");
  appendAudit(dataDir(), "add_memo", "two\nlines\r");  // a line break must not forge a second entry
  // Each line break in the id is written as a space, so "two\nlines\r" becomes "two lines " and
  // reads back trimmed; 42 reads as a number, USD as text.
  EXPECT_EQ(readFile(dir / "mcp_audit.log"),
            "2026-03-05 09:07:03 add_transaction 42\n"
            "2026-03-05 09:08:04 update_fx_rate USD\n"
            "2026-03-05 09:08:04 add_memo two lines \n");
  EXPECT_EQ(readAudit(dataDir(), 50).dump(),
            R"([{"time":"2026-03-05 09:08:04","op":"add_memo","id":"two lines"},)"
            R"({"time":"2026-03-05 09:08:04","op":"update_fx_rate","id":"USD"},)"
            R"({"time":"2026-03-05 09:07:03","op":"add_transaction","id":42}])");
}

// The log only grows: it is read from its end, a chunk at a time, whatever its line endings and
// wherever a chunk boundary falls, and never further back than its last 4 MiB.
TEST_F(AgentWriteFiles, TheAuditLogIsReadFromItsEnd) {
  // Endings rotate with i % 5 and ids grow by i % 97 characters, e.g. i = 3 gives "3xxx", so chunk
  // boundaries fall at ever different points in lines and in CRLF pairs.
  const char* endings[] = {"\n", "\r\n", "\r", "\n  \n", "\r\n\r\n"};
  std::string log;
  std::vector<std::string> ids;
  for (int i = 1; log.size() < 300 * 1024; ++i) {
    const std::string id = std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x');
    ids.push_back(id);
    log += "2026-03-05 09:07:03 add_trade " + id + endings[i % 5];
  }
  writeBytes(dir / "mcp_audit.log", log);
  const Json entries = readAudit(dataDir(), 500);
  ASSERT_EQ(entries.size(), 500u);
  for (std::size_t k = 0; k < 500; ++k) EXPECT_EQ(auditIdText(entries[k]["id"]), ids[ids.size() - 1 - k]) << k;

  // 5 MiB of long old lines before the newest ones: only the last 4 MiB are read, fewer than 500 lines.
  std::string old;
  while (old.size() < 5 * 1024 * 1024) old += "2026-01-01 00:00:00 add_memo " + std::string(20000, 'o') + "\n";
  writeBytes(dir / "mcp_audit.log", old + "2026-03-05 09:07:03 add_trade 1\n2026-03-05 09:07:04 add_trade 2\n");
  const Json newest = readAudit(dataDir(), 500);
  ASSERT_GE(newest.size(), 2u);
  EXPECT_LT(newest.size(), 500u);
  EXPECT_EQ(newest[0]["id"], 2);
  EXPECT_EQ(newest[1]["id"], 1);
  // Every entry past the newest two carries the full 20000 characters, so a line cut at the start
  // of the read window never shows up.
  for (std::size_t k = 2; k < newest.size(); ++k) EXPECT_EQ(newest[k]["id"], std::string(20000, 'o')) << k;
}

// The marker is the program's own: a link under its name is replaced by the new marker, and the
// file it named is never written.
TEST_F(AgentWriteFiles, TheMarkerReplacesALinkUnderItsNameAndNeverWritesThroughIt) {
  writeBytes(dir / "elsewhere.txt", "mine");
  fs::create_symlink("elsewhere.txt", dir / "mcp_last_write.json");
  writeMarker(dataDir(), "add_trade", 5);
  // The link is replaced instead of followed, and its target keeps its bytes.
  EXPECT_FALSE(fs::is_symlink(dir / "mcp_last_write.json"));
  EXPECT_EQ(readMarker(dataDir())->at("id"), 5);
  EXPECT_EQ(readFile(dir / "elsewhere.txt"), "mine");
}

TEST_F(AgentWriteFiles, ReadingTheAuditLogClampsTheLimitAndSkipsBlankLines) {
  EXPECT_EQ(readAudit(dataDir(), 50), Json::array());  // no log yet
  std::string log;
  // Every seventh line is followed by an empty line, a line of spaces and a CRLF, all of which
  // must be skipped.
  for (int i = 1; i <= 600; ++i) log += "2026-03-05 09:07:03 add_trade " + std::to_string(i) + (i % 7 ? "\n" : "\n   \n\r\n");
  writeBytes(dir / "mcp_audit.log", log);
  struct Case {
    int64_t limit;
    size_t entries;
  };
  // Limits of 0 or less are raised to 1 and limits above 500 cut to 500; e.g. limit 50 gives ids
  // 600 down to 551, that is 601 - 50.
  for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{50, 50}, Case{500, 500}, Case{1000, 500}}) {
    const Json entries = readAudit(dataDir(), c.limit);
    ASSERT_EQ(entries.size(), c.entries) << c.limit;
    EXPECT_EQ(entries[0]["id"], 600) << c.limit;
    EXPECT_EQ(entries.back()["id"], 601 - static_cast<int64_t>(c.entries)) << c.limit;
  }
}

TEST_F(AgentWriteFiles, AuditLinesParseIntoTimeOperationAndId) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // What follows the stamp's 19 characters and the operation is the id: an integer reads as a
  // number, 20 digits are too many and stay text, spaces stay inside, a missing id is "", and a
  // line too short keeps everything as its time.
  const Case cases[] = {
      {"2026-03-05 09:07:03 add_transaction 42", R"({"time":"2026-03-05 09:07:03","op":"add_transaction","id":42})"},
      {"2026-03-05 09:07:03 add_transaction -7", R"({"time":"2026-03-05 09:07:03","op":"add_transaction","id":-7})"},
      {"2026-03-05 09:07:03 update_fx_rate USD", R"({"time":"2026-03-05 09:07:03","op":"update_fx_rate","id":"USD"})"},
      {"2026-03-05 09:07:03 rollback_backup ledger-mcp-20260305-090703.sqlite",
       R"({"time":"2026-03-05 09:07:03","op":"rollback_backup","id":"ledger-mcp-20260305-090703.sqlite"})"},
      {"2026-03-05 09:07:03 op 99999999999999999999",
       R"({"time":"2026-03-05 09:07:03","op":"op","id":"99999999999999999999"})"},
      {"2026-03-05 09:07:03 op a b", R"({"time":"2026-03-05 09:07:03","op":"op","id":"a b"})"},
      {"2026-03-05 09:07:03 set_account_balance", R"({"time":"2026-03-05 09:07:03","op":"set_account_balance","id":""})"},
      {"short line", R"({"time":"short line","op":"","id":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseAuditLine(c.line).dump(), c.expected) << c.line;
}

TEST_F(AgentWriteFiles, TheMarkerIsReplacedWholeAndReadBack) {
  EXPECT_FALSE(readMarker(dataDir()));
  writeMarker(dataDir(), "add_transaction", 42);
  // The marker stores whole seconds of the fixed clock, and its keys keep the order time, op, id.
  const int64_t seconds = clock::nowMs() / 1000;
  EXPECT_EQ(readFile(dir / "mcp_last_write.json"),
            R"({"time":)" + std::to_string(seconds) + R"(,"op":"add_transaction","id":42})");
  writeMarker(dataDir(), "update_fx_rate", "USD");
  EXPECT_EQ(readMarker(dataDir())->dump(),
            R"({"time":)" + std::to_string(seconds) + R"(,"op":"update_fx_rate","id":"USD"})");
  // Only the marker is left: the temporary file was renamed into place.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"mcp_last_write.json"});
}

TEST_F(AgentWriteFiles, AMarkerThatIsNoJsonObjectReadsAsNone) {
  // An array, a cut-off object, an empty file, a bare string and an object with an invalid UTF-8
  // byte all read as no marker.
  for (const std::string bytes : {"[1,2]", "{\"time\": 1", "", "\"text\"", "{\"op\":\"a\xff\"}"}) {
    writeBytes(dir / "mcp_last_write.json", bytes);
    EXPECT_FALSE(readMarker(dataDir())) << bytes;
  }
  writeBytes(dir / "mcp_last_write.json", R"({"time":1,"op":"添加","id":"x"})");
  EXPECT_EQ(readMarker(dataDir())->at("op"), "添加");
  // Any other read error passes on; what is no regular file is refused before it is opened.
  fs::remove(dir / "mcp_last_write.json");
  // A folder under the marker's name raises instead of reading as no marker.
  fs::create_directory(dir / "mcp_last_write.json");
  EXPECT_THROW(readMarker(dataDir()), NotRegularFileError);
}

TEST_F(AgentWriteFiles, BackupNamesOrderByStampThenNumber) {
  // Within one stamp the plain name comes first and numbers compare as numbers, so -10 follows -2,
  // which text order would reverse.
  const std::vector<std::string> ascending = {
      "ledger-mcp-20260305-090702-7.sqlite", "ledger-mcp-20260305-090703.sqlite",
      "ledger-mcp-20260305-090703-2.sqlite", "ledger-mcp-20260305-090703-10.sqlite",
      "ledger-mcp-20260305-090704.sqlite",
  };
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_TRUE(backupBefore(ascending[i], ascending[i + 1])) << ascending[i];
    EXPECT_FALSE(backupBefore(ascending[i + 1], ascending[i])) << ascending[i];
  }
  // A name counts only with the ledger-mcp- prefix, something after it, and .sqlite at the very
  // end.
  EXPECT_TRUE(isBackupName("ledger-mcp-x.sqlite"));
  for (const char* other : {"other.sqlite", "ledger-mcp-x.sqlite.partial", "ledger-auto-20260305.sqlite", "ledger-mcp-"})
    EXPECT_FALSE(isBackupName(other)) << other;
}

TEST_F(AgentWriteFiles, BackupsInOneSecondGetNumberedNamesAndListNewestFirst) {
  auto db = AppDatabase::open((dir / "ledger.sqlite").string());
  EXPECT_EQ(listBackups(dataDir()), Json::array());
  const std::string first = backupBeforeWrite(*db, dataDir());
  // A second backup in the same second gets the number 2 instead of overwriting the first.
  const std::string second = backupBeforeWrite(*db, dataDir());
  EXPECT_EQ(first, (backups() / "ledger-mcp-20260305-090703.sqlite").string());
  EXPECT_EQ(second, (backups() / "ledger-mcp-20260305-090703-2.sqlite").string());
  // No error from validation means the copy opens as a whole ledger.
  EXPECT_FALSE(validateBackupFile(first)) << "a backup is a complete ledger";

  const Json listed = listBackups(dataDir());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["file"], "ledger-mcp-20260305-090703-2.sqlite");
  EXPECT_EQ(listed[1]["file"], "ledger-mcp-20260305-090703.sqlite");
  EXPECT_EQ(listed[0]["bytes"].get<int64_t>(), static_cast<int64_t>(fs::file_size(second)));
  EXPECT_GT(listed[0]["time"].get<int64_t>(), 1700000000);
  std::vector<std::string> keys;
  for (auto it = listed[0].begin(); it != listed[0].end(); ++it) keys.push_back(it.key());
  // Each listed entry has exactly these keys, in this order.
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "bytes", "time"}));
}

TEST_F(AgentWriteFiles, BackupsArePrunedToTheNewestTwentyAndOtherFilesStay) {
  auto db = AppDatabase::open((dir / "ledger.sqlite").string());
  fs::create_directories(backups());
  writeBytes(backups() / "other.sqlite", "mine");
  writeBytes(backups() / "ledger-mcp-notes.txt", "mine");
  fs::create_directory(backups() / "ledger-mcp-folder.sqlite");  // not a file: never listed or pruned
  // Ten backups fall in the first second (plain, then 2 to 10) and eleven in the next (plain, then
  // 2 to 11); numbering starts again with each stamp, and pruning to 20 removes only the oldest,
  // the first second's plain name.
  for (int i = 0; i < 21; ++i) {
    backupBeforeWrite(*db, dataDir());
    if (i == 9) now.advance(1000);  // stamps of two seconds
  }
  const auto files = listedFiles();
  ASSERT_EQ(files.size(), 20u);
  EXPECT_EQ(files.front(), "ledger-mcp-20260305-090704-11.sqlite");
  EXPECT_EQ(files.back(), "ledger-mcp-20260305-090703-2.sqlite");  // the plain stamp, the oldest, is gone
  EXPECT_FALSE(fs::exists(backups() / "ledger-mcp-20260305-090703.sqlite"));
  EXPECT_EQ(readFile(backups() / "other.sqlite"), "mine");
  EXPECT_EQ(readFile(backups() / "ledger-mcp-notes.txt"), "mine");
  EXPECT_TRUE(fs::is_directory(backups() / "ledger-mcp-folder.sqlite"));
}

TEST_F(AgentWriteFiles, ANameFreedByPruningIsNotReusedForTheNewestBackup) {
  auto db = AppDatabase::open((dir / "ledger.sqlite").string());
  for (int i = 0; i < 21; ++i) backupBeforeWrite(*db, dataDir());  // the plain stamp is pruned
  ASSERT_FALSE(fs::exists(backups() / "ledger-mcp-20260305-090703.sqlite"));
  // Twenty-one backups in one second use the plain name and 2 to 21; the next takes 22 instead of
  // the freed plain name, which would sort as oldest and be pruned first.
  EXPECT_EQ(backupBeforeWrite(*db, dataDir()), (backups() / "ledger-mcp-20260305-090703-22.sqlite").string());
  const auto files = listedFiles();
  ASSERT_EQ(files.size(), 20u);
  EXPECT_EQ(files.front(), "ledger-mcp-20260305-090703-22.sqlite");  // kept: the newest, not the next pruned
}

TEST_F(AgentWriteFiles, ADataFolderWithAnApostropheIsBackedUp) {
  // A quote, spaces and non-ASCII letters in the data folder's path must not break the copy.
  const fs::path folder = dir / "Tom's 账本 'x'";
  fs::create_directory(folder);
  auto db = AppDatabase::open((folder / "ledger.sqlite").string());
  const std::string path = backupBeforeWrite(*db, folder.string());
  EXPECT_EQ(path, (folder / "mcp_backups" / "ledger-mcp-20260305-090703.sqlite").string());
  EXPECT_FALSE(validateBackupFile(path));
}

TEST_F(AgentWriteFiles, AFailedBackupLeavesNoFileBehind) {
  auto db = AppDatabase::open((dir / "ledger.sqlite").string());
  {
    // SQLite refuses to copy while a statement of the connection is still running.
    auto running = db->prepare("SELECT 1 UNION ALL SELECT 2");
    ASSERT_TRUE(running.step());
    EXPECT_THROW(backupBeforeWrite(*db, dataDir()), db::SqliteError);
  }
  // The backups folder exists but holds nothing, so a failed copy leaves no partial file behind.
  EXPECT_TRUE(fs::is_empty(backups()));

  // Inside a transaction a copy would not match what is committed: refused before anything is made.
  db::Transaction tx(*db);
  // Inside an open transaction the copy is refused before any file is made.
  EXPECT_THROW(backupBeforeWrite(*db, dataDir()), std::logic_error);
  EXPECT_TRUE(fs::is_empty(backups()));
}

}  // namespace
}  // namespace vellumar::mcp

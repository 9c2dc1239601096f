// The permission bits of every file the program writes, under the umasks 022 and 077: a copy of a
// file, or a file made from the ledger, is never more open than what it was made from (a copy of a
// private 0600 file is 0600); a file of our own follows the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "core/db/settings_repository.h"
#include "core/net/http_client.h"
#include "core/storage/atomic_file.h"
#include "core/storage/backup_files.h"
#include "core/storage/db_location.h"
#include "core/storage/file_mode.h"
#include "core/utils/clock.h"
#include "features/settings/data/agent_config_writer.h"
#include "features/settings/data/backup_repository.h"
#include "features/settings/data/csv_export.h"
#include "mcp/data/agent_write_files.h"
#include "support/ledger_fixture.h"
#include "support/local_http_server.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using testing::TempDir;

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::string octal(mode_t m) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(m));
  return buf;
}

// The one file in folder whose name starts with prefix.
fs::path onlyFile(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
  EXPECT_EQ(found.size(), 1u) << folder << " " << prefix;
  return found.empty() ? fs::path() : found[0];
}

class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }

 private:
  mode_t old_;
};

// One writer: given a folder holding a ledger (or, for the agent configuration, a configuration)
// whose bits are the source's, it writes and gives the file it wrote.
struct Writer {
  const char* name;
  std::function<fs::path(const fs::path& folder, const std::string& ledger)> write;
  // The bits of a file the writer replaces (kept, less what the source lacks), if there is one.
  std::optional<mode_t> existing = std::nullopt;
};

std::vector<Writer> copyWriters() {
  return {
      {"backup to a chosen folder",
       [](const fs::path& folder, const std::string& ledger) {
         auto db = AppDatabase::open(ledger);
         SettingsRepository settings(*db);
         return fs::path(BackupRepository(*db, settings, [&] { return (folder / "auto").string(); })
                             .backupTo((folder / "chosen").string()));
       }},
      {"automatic backup",
       [](const fs::path& folder, const std::string& ledger) {
         auto db = AppDatabase::open(ledger);
         SettingsRepository settings(*db);
         return fs::path(BackupRepository(*db, settings, [&] { return (folder / "auto").string(); }).backupNow());
       }},
      {"agent's backup before a write",
       [](const fs::path& folder, const std::string& ledger) {
         auto db = AppDatabase::open(ledger);
         return fs::path(mcp::backupBeforeWrite(*db, folder.string()));
       }},
      {"staged restore",
       [](const fs::path& folder, const std::string& ledger) {
         // The backup chosen is as private as the ledger.
         const fs::path backup = folder / "chosen-backup.sqlite";
         fs::copy_file(ledger, backup);
         ::chmod(backup.c_str(), modeOf(ledger));
         stageRestore(backup.string(), ledger);
         return fs::path(pendingRestorePath(ledger));
       }},
      {"CSV export",
       [](const fs::path& folder, const std::string& ledger) {
         auto db = AppDatabase::open(ledger);
         const fs::path csv = folder / "日常-流水.csv";
         exportLedgerCsv(*db, testing::firstLedgerId(*db), csv.string());
         return csv;
       }},
      {"CSV export over an existing open file",
       [](const fs::path& folder, const std::string& ledger) {
         auto db = AppDatabase::open(ledger);
         const fs::path csv = folder / "old.csv";
         std::ofstream(csv) << "old";
         ::chmod(csv.c_str(), 0644);
         exportLedgerCsv(*db, testing::firstLedgerId(*db), csv.string());
         return csv;
       },
       0644},
      {"backup of an agent client's configuration",
       [](const fs::path& folder, const std::string& ledger) {
         // The "source" here is the configuration: it takes the ledger's bits.
         fs::create_directories(folder / "home" / ".cursor");
         const fs::path config = folder / "home" / ".cursor" / "mcp.json";
         std::ofstream(config) << R"({"mcpServers":{"other":{"env":{"API_KEY":"sk-secret"}}}})";
         ::chmod(config.c_str(), modeOf(ledger));
         writeAgentConfig(AgentClient::cursor, "/opt/vellumar", {{"HOME", (folder / "home").string()}});
         return onlyFile(config.parent_path(), "mcp.json.bak-");
       }},
      {"the earlier edition's ledger, copied over",
       [](const fs::path& folder, const std::string& ledger) {
         const fs::path old = folder / "old-edition";
         fs::create_directories(old);
         fs::copy_file(ledger, old / "ledger.sqlite");
         ::chmod((old / "ledger.sqlite").c_str(), modeOf(ledger));
         migrateLegacyDataDir({old.string()}, (folder / "new").string());
         return folder / "new" / "ledger.sqlite";
       }},
  };
}

TEST(CopyModes, NoCopyIsMoreOpenThanItsSourceUnderEitherUmask) {
  testing::ScopedTz tz("Asia/Shanghai");
  clock::ScopedFixedClock now(DateTime::local(2026, 3, 5, 9, 0, 0));
  for (const mode_t mask : {mode_t(022), mode_t(077)}) {
    for (const mode_t source : {mode_t(0600), mode_t(0640), mode_t(0644)}) {
      for (const Writer& w : copyWriters()) {
        UmaskScope scope(mask);
        TempDir dir;
        const std::string ledger = (dir / "ledger.sqlite").string();
        AppDatabase::open(ledger).reset();
        ASSERT_EQ(::chmod(ledger.c_str(), source), 0);
        const fs::path written = w.write(dir.path(), ledger);
        const mode_t expected = w.existing.value_or(0666 & ~mask) & (07700 | (source & 0077));
        EXPECT_EQ(octal(modeOf(written)), octal(expected))
            << w.name << ", umask " << octal(mask) << ", source " << octal(source);
        // No temporary file is left beside it.
        for (const auto& e : fs::directory_iterator(written.parent_path())) {
          const std::string name = e.path().filename().string();
          EXPECT_EQ(name.find(".tmp-"), std::string::npos) << w.name << ": " << name;
          EXPECT_EQ(name.find(".partial-"), std::string::npos) << w.name << ": " << name;
        }
      }
    }
  }
}

// The set-aside ledger keeps its own bits; the ledger put in place is no more open than either
// the file staged (by hand, say) or the ledger it replaces.
TEST(CopyModes, AnAppliedRestoreIsNoMoreOpenThanTheLedgerItReplaces) {
  for (const mode_t ledgerMode : {mode_t(0600), mode_t(0644)}) {
    TempDir dir;
    const std::string ledger = (dir / "ledger.sqlite").string();
    AppDatabase::open(ledger).reset();
    ::chmod(ledger.c_str(), ledgerMode);
    fs::copy_file(ledger, pendingRestorePath(ledger));
    ::chmod(pendingRestorePath(ledger).c_str(), 0644);
    ASSERT_TRUE(applyPendingRestore(ledger));
    EXPECT_EQ(octal(modeOf(ledger)), octal(0644 & (07700 | (ledgerMode & 0077))));
    EXPECT_EQ(octal(modeOf(onlyFile(dir.path(), "ledger.before-restore-"))), octal(ledgerMode));
  }
}

// Files of our own: the umask decides.
TEST(CopyModes, FilesOfOurOwnFollowTheUmask) {
  testing::LocalHttpServer http;
  http.server().Get("/file", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("archive bytes", "application/octet-stream");
  });
  http.start();
  for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
    UmaskScope scope(mask);
    TempDir dir;
    mcp::appendAudit(dir.str(), "add_transaction", 1);
    mcp::writeMarker(dir.str(), "add_transaction", 1);
    net::HttpClient().download(net::HttpRequest::get(http.url("/file")), dir / "Vellumar-v1.zip");
    writeFileAtomically(dir / "notes.md", "x");
    for (const char* name : {"mcp_audit.log", "mcp_last_write.json", "Vellumar-v1.zip", "notes.md"})
      EXPECT_EQ(octal(modeOf(dir / name)), octal(0666 & ~mask)) << name << ", umask " << octal(mask);
    EXPECT_EQ(newFileMode(), 0666 & ~mask);
    EXPECT_EQ(currentUmask(), mask);
  }
}

}  // namespace
}  // namespace vellumar

// What the server mode loads and holds: no network, crypto or window library, neither linked into
// app.so or app_server.so nor mapped into the running server; no shared C++ runtime or SQLite
// library either (both are linked into app_server.so, and the host program and app.so need the C
// library alone); and the agent's read connection open before the first call and the only one its
// reads need.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/db/app_database.h"
#include "support/mcp_process_fixture.h"
#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

const std::string kAppSo = std::string(VELLUMAR_BUILD_DIR) + "/data/app.so";
const std::string kServerSo = std::string(VELLUMAR_BUILD_DIR) + "/data/app_server.so";
const std::string kHost = std::string(VELLUMAR_BUILD_DIR) + "/vellumar";

// Names a library file of the network, of hashing or of the window: what the server mode never loads.
bool isNetworkOrWindowLibrary(const std::string& name) {
  for (const char* part : {"libcurl", "libssl", "libgnutls", "libnghttp", "libssh", "libkrb5", "libgssapi",
                           "libldap", "librtmp", "libpsl", "libcrypto", "libQt6", "app_ui.so"}) {
    if (name.find(part) != std::string::npos) return true;
  }
  return false;
}

// Names the shared C++ runtime or SQLite: each would cost the server's start its loading and its
// thousands of symbol look-ups.
bool isRuntimeLoadedAtStart(const std::string& name) {
  for (const char* part : {"libstdc++", "libgcc_s", "libsqlite3"}) {
    if (name.find(part) != std::string::npos) return true;
  }
  return false;
}

// The DT_NEEDED entries of a 64-bit ELF shared object, read from the file itself.
std::vector<std::string> neededLibraries(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string bytes = all.str();
  if (bytes.size() < sizeof(Elf64_Ehdr)) throw std::runtime_error("not an ELF file: " + path);
  Elf64_Ehdr eh;
  std::memcpy(&eh, bytes.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
    throw std::runtime_error("not a 64-bit ELF file: " + path);
  auto section = [&](std::size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, bytes.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
    return sh;
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr dyn = section(i);
    if (dyn.sh_type != SHT_DYNAMIC) continue;
    const Elf64_Shdr strtab = section(dyn.sh_link);
    for (std::size_t off = 0; off + sizeof(Elf64_Dyn) <= dyn.sh_size; off += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      std::memcpy(&d, bytes.data() + dyn.sh_offset + off, sizeof d);
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag == DT_NEEDED) out.emplace_back(bytes.data() + strtab.sh_offset + d.d_un.d_val);
    }
  }
  return out;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ServerFootprint, TheServersLibrariesNeedNoNetworkOrWindowLibrary) {
  for (const auto& file : {kAppSo, kServerSo}) {
    const auto needed = neededLibraries(file);
    ASSERT_FALSE(needed.empty()) << file;
    bool libc = false;
    for (const auto& name : needed) {
      EXPECT_FALSE(isNetworkOrWindowLibrary(name)) << file << " needs " << name;
      libc = libc || name == "libc.so.6";
    }
    EXPECT_TRUE(libc) << "the reader of the needed list found no libc.so.6 in " << file;
  }
}

// app.so, loaded in both modes, holds the entry alone: the C library is all it needs, and the core
// (megabytes) is not in it, so the window's process maps one copy of the core (app_ui.so's).
TEST(ServerFootprint, AppSoIsTheEntryAlone) {
  EXPECT_EQ(neededLibraries(kAppSo), std::vector<std::string>{"libc.so.6"});
  EXPECT_LT(fs::file_size(kAppSo), fs::file_size(kServerSo) / 20);
}

TEST(ServerFootprint, NeitherTheHostNorTheServersLibrariesNeedTheSharedCppRuntimeOrSqlite) {
  for (const auto& file : {kHost, kAppSo, kServerSo}) {
    const auto needed = neededLibraries(file);
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end()) << file;
    for (const auto& name : needed) EXPECT_FALSE(isRuntimeLoadedAtStart(name)) << file << " needs " << name;
  }
}

class ServerProcessFootprint : public testing::McpProcessTest {
 protected:
  void SetUp() override { AppDatabase::open(ledger).reset(); }
  // How many of the process's open files are the ledger.
  int ledgerHeld(pid_t pid) const {
    const std::string canonical = fs::canonical(ledger).string();
    int held = 0;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
      std::error_code ec;
      const auto target = fs::read_symlink(e.path(), ec);
      held += !ec && target.string() == canonical;
    }
    return held;
  }

  const std::string ledger = path();
};

TEST_F(ServerProcessFootprint, ServesWithoutMappingANetworkWindowOrSharedRuntimeLibrary) {
  auto p = start();
  p->initialize();
  ASSERT_EQ(p->callTool("query", {{"sql", "SELECT count(*) AS n FROM ledgers"}}).at("content").at(0).at("text"),
            R"([{"n":1}])");
  ASSERT_FALSE(p->callTool("schema", Json::object()).value("isError", false));
  const std::string maps = readText("/proc/" + std::to_string(p->pid()) + "/maps");
  ASSERT_NE(maps.find("/app_server.so"), std::string::npos) << "not the server's map";
  std::istringstream lines(maps);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(isNetworkOrWindowLibrary(line)) << line;
    EXPECT_FALSE(isRuntimeLoadedAtStart(line)) << line;
  }
  EXPECT_EQ(p->finish(), 0);
}

// The read connection is open once the server listens, before any tool was called.
TEST_F(ServerProcessFootprint, OpensTheReadConnectionBeforeTheFirstCall) {
  auto p = start();
  p->initialize();
  EXPECT_EQ(ledgerHeld(p->pid()), 1) << "the ledger file should be open once, by the read connection alone";
  EXPECT_EQ(p->finish(), 0);
}

// A ledger that needs nothing is read on the read connection alone: no second connection opens
// (and nothing is written) for the agent's own SQL.
TEST_F(ServerProcessFootprint, ReadsAReadyLedgerWithoutOpeningTheWriter) {
  auto p = start();
  p->initialize();
  ASSERT_EQ(p->callTool("query", {{"sql", "SELECT count(*) AS n FROM ledgers"}}).at("content").at(0).at("text"),
            R"([{"n":1}])");
  ASSERT_FALSE(p->callTool("schema", Json::object()).value("isError", false));
  EXPECT_EQ(ledgerHeld(p->pid()), 1);
  EXPECT_EQ(p->finish(), 0);
}

// A ledger that does need the writer's opening gets it before the first read: an older version
// is upgraded, a ledger-less file is given its default ledger.
TEST_F(ServerProcessFootprint, PreparesALedgerThatNeedsItBeforeTheFirstRead) {
  struct Case {
    const char* setUp;
    const char* sql;
    const char* expected;
  };
  for (const Case& c : {Case{"PRAGMA user_version = 9", "PRAGMA user_version", R"([{"user_version":10}])"},
                        Case{"PRAGMA foreign_keys = OFF; DELETE FROM categories; DELETE FROM ledgers",
                             "SELECT count(*) AS n FROM ledgers", R"([{"n":1}])"}}) {
    SCOPED_TRACE(c.setUp);
    fs::remove(ledger);
    AppDatabase::open(ledger)->exec(c.setUp);
    auto p = start();
    p->initialize();
    EXPECT_EQ(p->callTool("query", {{"sql", c.sql}}).at("content").at(0).at("text"), c.expected);
    EXPECT_EQ(p->finish(), 0);
  }
}

}  // namespace
}  // namespace vellumar::mcp

#include "core/storage/regular_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using testing::TempDir;

// The kind named in the refusal, or "regular" / "missing" when there is none.
std::string kindOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const NotRegularFileError& e) {
    return e.kind();
  }
  return "none";
}

void makeFifo(const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }

// Whatever stands at the name, nothing blocks and nothing but a regular file is read: a FIFO with
// no writer (an open for reading would wait for ever), a device that never ends, a folder, a
// socket, a link to any of them.
TEST(RegularFile, OnlyARegularFileIsOpenedAndNothingElseBlocks) {
  TempDir dir;
  std::ofstream(dir / "plain") << "bytes";
  makeFifo(dir / "fifo");
  fs::create_directory(dir / "folder");
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink("fifo", dir / "to-fifo");
  fs::create_symlink("plain", dir / "to-plain");
  fs::create_symlink("missing", dir / "dangling");
  {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string where = (dir / "sock").string();
    ASSERT_LT(where.size(), sizeof addr.sun_path);
    where.copy(addr.sun_path, where.size());
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(s);
  }

  struct Case {
    const char* name;
    Links links;
    std::string kind;  // "none" when it is read (or missing)
  };
  const Case cases[] = {
      {"plain", Links::Follow, "none"},       {"plain", Links::Refuse, "none"},
      {"fifo", Links::Follow, "命名管道"},    {"fifo", Links::Refuse, "命名管道"},
      {"zero", Links::Follow, "设备文件"},    {"zero", Links::Refuse, "符号链接"},
      {"folder", Links::Follow, "文件夹"},    {"sock", Links::Follow, "套接字"},
      {"to-fifo", Links::Follow, "命名管道"}, {"to-plain", Links::Refuse, "符号链接"},
      {"to-plain", Links::Follow, "none"},    {"dangling", Links::Follow, "none"},
      {"dangling", Links::Refuse, "符号链接"}, {"missing", Links::Follow, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.links == Links::Follow ? " followed" : " not followed"));
    EXPECT_EQ(kindOf([&] { RegularFile::open(dir / c.name, c.links); }), c.kind);
    EXPECT_EQ(kindOf([&] { readRegularFile(dir / c.name, 100, c.links); }), c.kind);
    EXPECT_EQ(kindOf([&] { requireRegularFile(dir / c.name, c.links); }), c.kind);
  }
  EXPECT_EQ(readRegularFile(dir / "to-plain", 100), "bytes");
  EXPECT_EQ(readRegularFile(dir / "dangling", 100), std::nullopt);
  EXPECT_EQ(readRegularFile(dir / "missing", 100), std::nullopt);
  EXPECT_FALSE(requireRegularFile(dir / "missing"));
  EXPECT_TRUE(requireRegularFile(dir / "plain"));
  try {
    readRegularFile(dir / "fifo", 100);
    ADD_FAILURE() << "a FIFO was read";
  } catch (const NotRegularFileError& e) {
    EXPECT_EQ(std::string(e.what()), "不是普通文件（命名管道）：" + (dir / "fifo").string());
  }
}

TEST(RegularFile, ReadsUpToItsBoundAndNoFurther) {
  TempDir dir;
  std::ofstream(dir / "ten") << "0123456789";
  std::ofstream(dir / "empty") << "";
  EXPECT_EQ(readRegularFile(dir / "ten", 10), "0123456789");
  EXPECT_EQ(readRegularFile(dir / "empty", 0), "");
  EXPECT_THROW(readRegularFile(dir / "ten", 9), FileTooLargeError);
  auto file = RegularFile::open(dir / "ten");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), 10);
  EXPECT_EQ(file->readAt(7, 10), "789");
  EXPECT_EQ(file->readAt(20, 10), "");
  // Grown after it was opened: what it holds now counts.
  std::ofstream(dir / "ten", std::ios::app) << "abc";
  EXPECT_THROW(file->readAll(12), FileTooLargeError);
  EXPECT_EQ(file->readAll(13), "0123456789abc");
}

// SQLite opens a database's companions it finds, a read-only open included: each must be a
// regular file, and those beside the file a link names count.
TEST(RegularFile, ADatabaseAndEachOfItsCompanionsMustBeRegular) {
  TempDir dir;
  EXPECT_FALSE(requireDatabaseFiles(dir / "none.sqlite"));
  std::ofstream(dir / "a.sqlite") << "x";
  EXPECT_TRUE(requireDatabaseFiles(dir / "a.sqlite"));
  std::ofstream(dir / "a.sqlite-wal") << "x";
  EXPECT_TRUE(requireDatabaseFiles(dir / "a.sqlite"));
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    SCOPED_TRACE(suffix);
    const fs::path companion = dir / (std::string("a.sqlite") + suffix);
    fs::remove(companion);
    makeFifo(companion);
    EXPECT_EQ(kindOf([&] { requireDatabaseFiles(dir / "a.sqlite"); }), "命名管道");
    fs::remove(companion);
    fs::create_symlink("/dev/zero", companion);
    EXPECT_EQ(kindOf([&] { requireDatabaseFiles(dir / "a.sqlite"); }), "符号链接");
    fs::remove(companion);
  }
  fs::create_directory(dir / "real");
  std::ofstream(dir / "real/b.sqlite") << "x";
  makeFifo(dir / "real/b.sqlite-journal");
  fs::create_symlink("real/b.sqlite", dir / "b.sqlite");
  EXPECT_EQ(kindOf([&] { requireDatabaseFiles(dir / "b.sqlite"); }), "命名管道");
  EXPECT_EQ(kindOf([&] { requireDatabaseFiles(dir / "b.sqlite", Links::Refuse); }), "符号链接");
}

}  // namespace
}  // namespace vellumar

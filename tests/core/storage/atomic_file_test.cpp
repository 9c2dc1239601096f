/*
 * Tests the helpers in atomic_file.h on a temporary folder. writeFileAtomically must replace
 * content whole, keep an existing file's permissions, give a new file the umask's permissions and
 * write through links to the final target. When it fails, it must leave the old state and no
 * temporary file. writeNewFile and renameNoReplace must never replace an existing name, and
 * temporarySibling must give a fresh dot-prefixed name on each call.
 */
#include "core/storage/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/test_env.h"

namespace fs = std::filesystem;

namespace vellumar {
namespace {

using testing::readFile;
using testing::TempDir;

std::size_t entries(const fs::path& folder) {
  // Counts the folder's entries, which shows that no temporary sibling stayed behind.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, ReplacesTheWholeContentAndKeepsThePermissions) {
  TempDir tmp;
  const fs::path file = tmp / "a.json";
  writeFileAtomically(file, "first, a longer text");
  EXPECT_EQ(readFile(file), "first, a longer text");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  // The shorter second text shows no tail of the longer first one survives.
  writeFileAtomically(file, "2nd");
  EXPECT_EQ(readFile(file), "2nd");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(entries(tmp.path()), 1u);
}

TEST(AtomicFile, ANewFileGetsTheUmasksPermissions) {
  TempDir tmp;
  const mode_t old = ::umask(022);
  writeFileAtomically(tmp / "n.txt", "x");
  ::umask(old);
  EXPECT_EQ(fs::status(tmp / "n.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(AtomicFile, FollowsLinksToTheirTarget) {
  TempDir tmp;
  fs::create_directory(tmp / "real");
  std::ofstream(tmp / "real/t.txt") << "old";
  fs::create_symlink("real/t.txt", tmp / "one");
  fs::create_symlink(tmp / "one", tmp / "two");  // a link to a link, absolute
  // Resolution follows a relative link and then an absolute one to the real file. After the write,
  // both links are still links.
  EXPECT_EQ(resolveSymlinks(tmp / "two"), tmp / "real/t.txt");
  writeFileAtomically(tmp / "two", "new");
  EXPECT_TRUE(fs::is_symlink(tmp / "two"));
  EXPECT_TRUE(fs::is_symlink(tmp / "one"));
  EXPECT_EQ(readFile(tmp / "real/t.txt"), "new");
  // A path that does not exist is returned unchanged.
  EXPECT_EQ(resolveSymlinks(tmp / "plain"), tmp / "plain");

  fs::create_symlink("loop-b", tmp / "loop-a");
  fs::create_symlink("loop-a", tmp / "loop-b");
  // Two links pointing at each other make the write throw, not loop.
  EXPECT_THROW(writeFileAtomically(tmp / "loop-a", "x"), fs::filesystem_error);
}

TEST(AtomicFile, AFailureLeavesWhatWasThereAndNoTemporaryFile) {
  TempDir tmp;
  // A folder in the way: the temporary file is written, the rename fails, the folder stays as it was.
  fs::create_directories(tmp / "taken/inside");
  EXPECT_THROW(writeFileAtomically(tmp / "taken", "new"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(tmp / "taken/inside"));
  // The only entry is the "taken" folder: the temporary file was removed after the rename failed.
  EXPECT_EQ(entries(tmp.path()), 1u);
  // A missing folder is not created.
  EXPECT_THROW(writeFileAtomically(tmp / "missing/x", "new"), fs::filesystem_error);
  EXPECT_EQ(entries(tmp.path()), 1u);
}

TEST(AtomicFile, NewFilesAndRenamesNeverReplaceAnother) {
  TempDir tmp;
  EXPECT_TRUE(writeNewFile(tmp / "b", "one"));
  // A taken name makes writeNewFile return false rather than throw, and the first content stays.
  EXPECT_FALSE(writeNewFile(tmp / "b", "two"));
  EXPECT_EQ(readFile(tmp / "b"), "one");

  std::ofstream(tmp / "from") << "moved";
  EXPECT_THROW(renameNoReplace(tmp / "from", tmp / "b"), fs::filesystem_error);
  EXPECT_EQ(readFile(tmp / "b"), "one");
  renameNoReplace(tmp / "from", tmp / "c");
  EXPECT_EQ(readFile(tmp / "c"), "moved");
  EXPECT_FALSE(fs::exists(tmp / "from"));

  EXPECT_NE(temporarySibling(tmp.path(), "x"), temporarySibling(tmp.path(), "x"));
  EXPECT_EQ(temporarySibling(tmp.path(), "x").filename().string().rfind(".x.tmp-", 0), 0u);
}

}  // namespace
}  // namespace vellumar

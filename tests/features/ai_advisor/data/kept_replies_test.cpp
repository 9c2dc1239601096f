// The files that keep replies the archive could not take yet: written whole, read back as they
// were, private to their owner, and a damaged file is left alone instead of failing the others.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "features/ai_advisor/data/kept_replies.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

namespace fs = std::filesystem;

TEST(KeptRepliesTest, RepliesAreKeptUntilForgottenAndReadBackAsTheyWere) {
  testing::TempDir dir;
  const fs::path ledger = dir / "ledger.sqlite";
  const KeptReplies kept(KeptReplies::folderFor(ledger.string()));
  EXPECT_EQ(kept.folder(), dir / "unsaved_replies");
  EXPECT_TRUE(kept.all().empty()) << "no folder yet";

  const KeptReply a{7, DateTime::fromSeconds(1741400000), "第一行\n- [ ] 存下来 \"引号\" \\ 反斜杠", AdviceState::done,
                    std::nullopt, 120, std::nullopt};
  const KeptReply b{3, DateTime::fromSeconds(1741300000), "", AdviceState::failed, std::string("已手动停止"),
                    std::nullopt, 9};
  kept.keep(a);
  kept.keep(b);
  EXPECT_EQ(kept.all(), (std::vector<KeptReply>{b, a}));

  KeptReply again = a;
  again.text += "（更长）";
  kept.keep(again);  // replaced, not added
  EXPECT_EQ(kept.all(), (std::vector<KeptReply>{b, again}));

  struct stat st {};
  ASSERT_EQ(::stat(kept.folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "a reply is as private as the ledger";

  kept.forget(3);
  kept.forget(3);  // nothing left to remove: no error
  EXPECT_EQ(kept.all(), (std::vector<KeptReply>{again}));
}

TEST(KeptRepliesTest, ADamagedFileIsLeftInPlaceAndTheOthersAreRead) {
  testing::TempDir dir;
  const KeptReplies kept(dir / "unsaved_replies");
  kept.keep({5, DateTime::fromSeconds(1741400000), "好的", AdviceState::done, std::nullopt, std::nullopt, std::nullopt});
  std::ofstream(kept.folder() / "session-6.json") << "{\"session_id\": 6, \"text\": ";  // cut off
  std::ofstream(kept.folder() / "session-8.json")  // another session's reply under this name
      << R"({"session_id":9,"session_created_at":1741400000,"state":"done","error":null,"tokens_in":null,)"
      << R"("tokens_out":null,"text":"x"})";
  std::ofstream(kept.folder() / ".session-5.json.tmp-1-1") << "partial";                 // an interrupted write
  ::testing::internal::CaptureStderr();
  const auto all = kept.all();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].sessionId, 5);
  EXPECT_NE(err.find("session-6.json"), std::string::npos) << err;
  EXPECT_TRUE(fs::exists(kept.folder() / "session-6.json"));
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The id of a process that has ended.
long endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Something planted under a reply's name never stops the program: a FIFO (whose open would wait
// for ever), a link to /dev/zero (which never ends) and a link to a readable file are set aside
// unopened, each named on standard error, and the real replies beside them are read.
TEST(KeptRepliesTest, WhatIsNoRegularFileIsSetAsideUnopened) {
  testing::TempDir dir;
  const KeptReplies kept(dir / "unsaved_replies");
  const KeptReply real{5, DateTime::fromSeconds(1741400000), "好的", AdviceState::done, std::nullopt, std::nullopt,
                       std::nullopt};
  kept.keep(real);
  const fs::path elsewhere = dir / "elsewhere.json";
  std::ofstream(elsewhere) << R"({"session_id":8,"session_created_at":1741400000,"state":"done","error":null,)"
                           << R"("tokens_in":null,"tokens_out":null,"text":"x"})";
  ASSERT_EQ(::mkfifo((kept.folder() / "session-6.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", kept.folder() / "session-7.json");
  fs::create_symlink(elsewhere, kept.folder() / "session-8.json");

  ::testing::internal::CaptureStderr();
  const auto all = kept.all();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(all, std::vector<KeptReply>{real});
  for (const char* name : {"session-6.json", "session-7.json", "session-8.json"})
    EXPECT_NE(err.find(name), std::string::npos) << name << "\n" << err;

  // Keeping a reply under such a name replaces the entry; nothing is written through the link.
  const std::string before = [&] {
    std::ifstream in(elsewhere);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  KeptReply again = real;
  again.sessionId = 8;
  kept.keep(again);
  std::ifstream in(elsewhere);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), before);
  EXPECT_FALSE(fs::is_symlink(kept.folder() / "session-8.json"));
  EXPECT_EQ(modeOf(kept.folder() / "session-8.json"), 0600u);
}

// The folder is 0700 and every file 0600 whatever was there before: a folder someone opened up, a
// file made wider, a permissive umask, a link in the folder's place (never followed: what it names
// gets nothing). A killed write of another session leaves nothing behind at the next keep.
TEST(KeptRepliesTest, TheFolderAndItsFilesArePrivateWhateverWasThere) {
  testing::TempDir dir;
  const KeptReply reply{3, DateTime::fromSeconds(1741400000), "私密", AdviceState::done, std::nullopt, std::nullopt,
                        std::nullopt};
  const mode_t mask = ::umask(0);
  struct Case {
    std::string name;
    std::function<void(const fs::path& folder)> plant;
  };
  const fs::path target = dir / "somewhere_else";
  fs::create_directory(target);
  const std::vector<Case> cases{
      {"a folder open to all", [](const fs::path& f) { fs::create_directory(f); ::chmod(f.c_str(), 0777); }},
      {"a file made wider",
       [](const fs::path& f) {
         fs::create_directory(f);
         std::ofstream(f / "session-3.json") << "{}";
         ::chmod((f / "session-3.json").c_str(), 0644);
       }},
      {"a link in the folder's place", [&](const fs::path& f) { fs::create_directory_symlink(target, f); }},
      {"nothing yet", [](const fs::path&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / ("unsaved_" + std::to_string(&c - cases.data())) / "unsaved_replies";
    fs::create_directories(folder.parent_path());
    c.plant(folder);
    const KeptReplies kept(folder);
    ::testing::internal::CaptureStderr();
    kept.keep(reply);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::is_symlink(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "session-3.json"), 0600u);
    EXPECT_EQ(kept.all(), std::vector<KeptReply>{reply});
  }
  ::umask(mask);
  EXPECT_TRUE(fs::is_empty(target)) << "nothing went through the link";

  // Reading makes a wider folder and file private again too.
  const KeptReplies kept(dir / "unsaved_0" / "unsaved_replies");
  ::chmod(kept.folder().c_str(), 0755);
  ::chmod((kept.folder() / "session-3.json").c_str(), 0644);
  EXPECT_EQ(kept.all().size(), 1u);
  EXPECT_EQ(modeOf(kept.folder()), 0700u);
  EXPECT_EQ(modeOf(kept.folder() / "session-3.json"), 0600u);

  // What a killed write of session 9 left goes at the next keep of session 3; a live one stays.
  const fs::path dead = kept.folder() / (".session-9.json.tmp-" + std::to_string(endedProcess()) + "-0");
  const fs::path alive = kept.folder() / (".session-4.json.tmp-" + std::to_string(::getpid()) + "-99");
  std::ofstream(dead) << "partial";
  std::ofstream(alive) << "partial";
  kept.keep(reply);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(alive));
}

}  // namespace
}  // namespace vellumar

// The files that keep replies the archive could not take yet: written whole, read back as they
// were, private to their owner, and a damaged file is left alone instead of failing the others.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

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

}  // namespace
}  // namespace vellumar

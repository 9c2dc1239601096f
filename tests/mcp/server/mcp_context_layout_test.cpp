// The server's context is the same object whichever header a file includes first: the marker's
// header (included first here) must not lend another file-identity type to the context's members,
// or their destructors free what they never allocated.
#include "mcp/data/agent_write_files.h"
#include "mcp/server/mcp_context.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace vellumar::mcp {
namespace {

TEST(McpContextLayout, TheSameWhicheverHeaderCameFirst) {
  testing::TempDir dir;
  const std::string path = (dir / "ledger.sqlite").string();
  for (int round = 0; round < 3; ++round) {
    McpContext ctx(path);
    EXPECT_GT(ctx.db.get().queryInt("SELECT count(*) FROM ledgers").value_or(0), 0);
    EXPECT_TRUE(ctx.reader.open());
    ctx.db.closeIfReplaced();
    EXPECT_TRUE(ctx.db.isOpen());
  }
}

}  // namespace
}  // namespace vellumar::mcp

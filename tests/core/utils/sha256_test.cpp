/*
 * Checks sha256Hex against the well-known digests of the empty text and "abc", and checks that
 * sha256FileHex gives the digest of the same bytes hashed in memory, for a large file, an empty
 * one and a missing one.
 */
#include "core/utils/sha256.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_env.h"

namespace vellumar {
namespace {

TEST(Sha256, KnownDigestsInLowerCaseHex) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, AFileIsHashedInBlocksToTheSameDigest) {
  testing::TempDir dir;
  std::string bytes;
  // 200000 bytes span many blocks and end in a partial one; i * 7 % 251 keeps neighbouring bytes
  // different.
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7 % 251);  // several blocks and a tail
  {
    std::ofstream out(dir / "f", std::ios::binary);
    out << bytes;
  }
  EXPECT_EQ(sha256FileHex(dir / "f"), sha256Hex(bytes));
  { std::ofstream empty(dir / "empty", std::ios::binary); }
  EXPECT_EQ(sha256FileHex(dir / "empty"), sha256Hex(""));
  // A missing file throws filesystem_error instead of giving a digest.
  EXPECT_THROW(sha256FileHex(dir / "missing"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace vellumar

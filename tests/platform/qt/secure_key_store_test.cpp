#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/qt/secure_key_store.h"
#include "support/process.h"
#include "support/secret_service.h"
#include "support/test_env.h"

namespace vellumar::platform {
namespace {

// Ids no provider of a real ledger has, one set per test process (CTest runs test processes in
// parallel against one keyring).
int64_t testId(int n) { return 9'000'000'000LL + static_cast<int64_t>(::getpid()) * 100 + n; }

class SecureKeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = testing::secretServiceUnavailable()) GTEST_SKIP() << "no Secret Service can be started: " << *why;
    try {
      keys.read(testId(0));
    } catch (const KeyStoreError& e) {
      GTEST_SKIP() << "the session bus has no working Secret Service: " << e.what();
    }
  }
  void TearDown() override {
    for (int n = 0; n < 20; ++n) {
      try {
        keys.remove(testId(n));
      } catch (const KeyStoreError&) {
      }
    }
  }

  SecureKeyStore keys;
};

TEST_F(SecureKeyStoreTest, WritesTrimmedReadsBackAndReplaces) {
  keys.write(testId(1), "  sk-live-key\n");
  EXPECT_EQ(keys.read(testId(1)), "sk-live-key");
  keys.write(testId(1), "\u3000sk-second\t");
  EXPECT_EQ(keys.read(testId(1)), "sk-second");
  // Keys of other providers are their own entries.
  keys.write(testId(2), "sk-other");
  EXPECT_EQ(keys.read(testId(1)), "sk-second");
  EXPECT_EQ(keys.read(testId(2)), "sk-other");
}

TEST_F(SecureKeyStoreTest, AnAbsentKeyReadsAsNone) {
  EXPECT_EQ(keys.read(testId(3)), std::nullopt);
  keys.write(testId(3), "k");
  keys.remove(testId(3));
  EXPECT_EQ(keys.read(testId(3)), std::nullopt);
}

TEST_F(SecureKeyStoreTest, DeletingIsIdempotent) {
  keys.write(testId(4), "k");
  EXPECT_NO_THROW(keys.remove(testId(4)));
  EXPECT_NO_THROW(keys.remove(testId(4)));
  EXPECT_NO_THROW(keys.remove(testId(5)));  // never had one
}

// The entry is the Secret Service's own item "ai_key_<id>" of this program, readable by any client.
TEST_F(SecureKeyStoreTest, TheEntryIsNamedAfterTheProvider) {
  keys.write(testId(6), " sk-seen-outside ");
  const char* tool = "/usr/bin/secret-tool";
  if (::access(tool, X_OK) != 0) GTEST_SKIP() << "secret-tool is missing (Debian package libsecret-tools)";
  const auto found = testing::runProcess(
      tool, {"lookup", "user", "ai_key_" + std::to_string(testId(6)), "server", SecureKeyStore::serviceName()});
  EXPECT_EQ(found.exitCode, 0) << found.err;
  EXPECT_EQ(found.out, "sk-seen-outside");
}

// Workers call the store at the same time; the window's thread may call it too without an event
// loop of its own running (the store answers on its own thread).
TEST_F(SecureKeyStoreTest, CallsFromSeveralThreads) {
  std::vector<std::thread> workers;
  std::vector<std::optional<std::string>> seen(4);
  for (int n = 0; n < 4; ++n) {
    workers.emplace_back([&, n] {
      keys.write(testId(10 + n), "key-" + std::to_string(n));
      seen[n] = keys.read(testId(10 + n));
    });
  }
  for (auto& w : workers) w.join();
  for (int n = 0; n < 4; ++n) EXPECT_EQ(seen[n], "key-" + std::to_string(n));
  EXPECT_EQ(keys.read(testId(12)), "key-2");
}

// Without a Secret Service every call fails with the store's error, and no key is kept anywhere
// else (no plain-text file in the user's folders). Runs in a child process pointed at a bus that
// does not exist.
TEST(SecureKeyStoreWithoutService, EveryCallFailsAndNothingIsWritten) {
  if (std::getenv("VELLUMAR_KEY_STORE_CHILD")) {
    SecureKeyStore keys;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::string text = testing::thrownText<KeyStoreError>(
          [&] {
            switch (attempt) {
              case 0: keys.write(42, "sk-must-not-land"); break;
              case 1: keys.read(42); break;
              default: keys.remove(42); break;
            }
          },
          "no error");
      EXPECT_EQ(text.rfind("无法访问系统钥匙串：", 0), 0u) << text;
      EXPECT_GT(text.size(), std::string("无法访问系统钥匙串：").size()) << "the store's own reason follows";
    }
    return;
  }
  testing::TempDir home;
  testing::ProcessOptions options;
  options.env = {{"VELLUMAR_KEY_STORE_CHILD", "1"},
                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
                 {"HOME", home.str()},
                 {"XDG_CONFIG_HOME", (home / "config").string()},
                 {"XDG_DATA_HOME", (home / "data").string()},
                 {"DISPLAY", std::nullopt},
                 {"QT_QPA_PLATFORM", "offscreen"}};
  const auto child = testing::runProcess(
      std::filesystem::read_symlink("/proc/self/exe").string(),
      {"--gtest_filter=SecureKeyStoreWithoutService.EveryCallFailsAndNothingIsWritten"}, options);
  EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
  // Nothing of the key anywhere under the child's home.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(testing::readFile(entry.path()).find("sk-must-not-land"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace vellumar::platform

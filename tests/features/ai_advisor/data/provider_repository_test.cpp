/*
 * Tests ProviderRepository over the fixture's ledger database and an in-memory key store. They
 * cover how a stored preset_version setting decides which of the nine built-in providers are
 * seeded, and the sort order that places a user's rows among them. They also cover name-length
 * refusals raised before any SQL, API keys that exist only in the key store and go when their row
 * goes, a delete that only passes if the row is unchanged since it was shown, and a watched list
 * that re-emits after every change.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/db/table.h"
#include "core/errors.h"
#include "features/ai_advisor/data/provider_repository.h"
#include "features/ai_advisor/memory_key_store.h"
#include "support/ledger_fixture.h"
#include "support/refusal.h"

namespace vellumar {
namespace {

using testing::MemoryKeyStore;

// Each test gets a fresh repository built over the fixture's database and the member key store, so
// no key or row carries over between tests.
class ProviderRepositoryTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    repo = std::make_unique<ProviderRepository>(*db, keys);
  }
  void TearDown() override {
    // The repository holds references to the ledger and the key store, so it is destroyed before
    // the base fixture tears the ledger down.
    repo.reset();
    LedgerTest::TearDown();
  }

  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& p : repo->listAll()) out.push_back(p.name);
    return out;
  }
  std::optional<std::string> version() {
    return db->queryText("SELECT value FROM app_settings WHERE key = 'preset_version'");
  }
  void setVersion(const std::string& v) {
    db->run("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('preset_version', ?)", v);
  }
  int64_t addPlain(const std::string& name) { return repo->add({name, ProviderProtocol::openai, "http://x", "m", true, true}); }

  MemoryKeyStore keys;
  std::unique_ptr<ProviderRepository> repo;
};

// The seeding order that the tests expect: index 6 is the only Anthropic-protocol preset and index
// 8 the only one needing no key.
const std::vector<std::string> kPresetNames = {"DeepSeek", "通义千问", "Kimi", "智谱 GLM", "豆包（火山方舟）",
                                               "OpenAI", "Claude", "Gemini", "Ollama（本机）"};

TEST_F(ProviderRepositoryTest, AFreshDatabaseGetsTheNinePresetsOnce) {
  repo->ensurePresets();
  EXPECT_EQ(names(), kPresetNames);
  EXPECT_EQ(version(), "2");
  const auto all = repo->listAll();
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].sortOrder, static_cast<int64_t>(i));
    EXPECT_TRUE(all[i].enabled);
    EXPECT_EQ(all[i].baseUrl, providerPresets()[i].baseUrl);
    EXPECT_EQ(all[i].needsKey, i != 8);
  }
  EXPECT_EQ(all[6].protocol, ProviderProtocol::anthropic);

  // A second call finds version "2" and adds nothing, and it also does not bring back the preset
  // removed below.
  repo->ensurePresets();
  EXPECT_EQ(count("ai_providers"), 9);
  // Deleted presets stay deleted.
  repo->remove(all[0].id);
  repo->ensurePresets();
  EXPECT_EQ(count("ai_providers"), 8);
}

TEST_F(ProviderRepositoryTest, PresetVersionsDecideWhatIsSeeded) {
  // Each row gives the setting before, whether a user row exists, and the expected row count and
  // setting after. For example, "0" with the user row "Kimi" gives 1 + 8, because missing presets
  // are matched by name. A missing or non-numeric version seeds only an empty table, a version
  // above 2 is left as it is, and "-1" adds nothing yet is rewritten to "2".
  const struct {
    const char* name;
    std::optional<std::string> stored;  // the setting before; nothing: absent
    bool userRow;                       // a provider of the user's exists before
    int64_t rowsAfter;
    std::optional<std::string> versionAfter;
  } cases[] = {
      {"version 0 with no rows", "0", false, 9, "2"},
      {"version 0 adds only the missing presets", "0", true, 1 + 8, "2"},
      {"version 1", "1", true, 1, "2"},
      {"version 1 without rows", "1", false, 0, "2"},
      {"version 2", "2", true, 1, "2"},
      {"a larger version", "17", false, 0, "17"},
      {"no version and no rows", std::nullopt, false, 9, "2"},
      {"no version but rows", std::nullopt, true, 1, "2"},
      {"a version that is no number, no rows", "zwei", false, 9, "2"},
      {"a version that is no number, rows", "2a", true, 1, "2"},
      {"a negative version", "-1", false, 0, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop shares one database, so each case first clears both the providers and the setting.
    db->exec("DELETE FROM ai_providers; DELETE FROM app_settings WHERE key = 'preset_version'");
    if (c.stored) setVersion(*c.stored);
    if (c.userRow) addPlain("Kimi");  // shares a preset's name: that preset is not added again
    repo->ensurePresets();
    EXPECT_EQ(count("ai_providers"), c.rowsAfter);
    EXPECT_EQ(version(), c.versionAfter);
  }
}

// Renaming Kimi makes it unknown by name, so version 0 inserts a fresh "Kimi" with a new id but
// the preset's own sort order 2.
TEST_F(ProviderRepositoryTest, ARenamedPresetComesBackOnlyAtVersionZero) {
  repo->ensurePresets();
  const AiProviderConfig kimi = repo->listAll()[2];
  repo->update(kimi.id, {"我的 Kimi", kimi.protocol, kimi.baseUrl, kimi.models, kimi.needsKey, kimi.enabled});

  setVersion("1");
  repo->ensurePresets();
  EXPECT_EQ(count("ai_providers"), 9);

  setVersion("0");
  repo->ensurePresets();
  EXPECT_EQ(count("ai_providers"), 10);
  const auto again = db::select<AiProviderConfig>(*db, "WHERE name = 'Kimi'");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].sortOrder, 2);
  EXPECT_NE(again[0].id, kimi.id);
}

TEST_F(ProviderRepositoryTest, SeedingIsOneTransaction) {
  // A write that fails half-way (here a trigger of the test's own) leaves no preset and no version.
  db->exec("CREATE TEMP TRIGGER refuse_gemini BEFORE INSERT ON ai_providers WHEN NEW.name = 'Gemini' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The trigger aborts at Gemini, index 7, after seven inserts; the expected count of 0 and the
  // absent version show those seven were rolled back.
  EXPECT_THROW(repo->ensurePresets(), db::SqliteError);
  EXPECT_EQ(count("ai_providers"), 0);
  EXPECT_EQ(version(), std::nullopt);
  db->exec("DROP TRIGGER refuse_gemini");
  // Once the trigger is dropped, seeding runs in full, so a failed attempt leaves nothing that
  // blocks a retry.
  repo->ensurePresets();
  EXPECT_EQ(count("ai_providers"), 9);
}

// A new provider takes sort order 0, and ties are broken by id, so it lands after DeepSeek and
// before sort order 1; its base URL is stored trimmed.
TEST_F(ProviderRepositoryTest, AUsersProviderSortsRightAfterTheFirstPreset) {
  repo->ensurePresets();
  const int64_t id = repo->add({"本地代理", ProviderProtocol::openai, " http://127.0.0.1:8080/v1 ", "a b", true, true});
  const auto all = repo->listAll();
  ASSERT_EQ(all.size(), 10u);
  // Sort order 0 like "DeepSeek", whose id is lower; before "通义千问" (sort order 1).
  EXPECT_EQ(all[0].name, "DeepSeek");
  EXPECT_EQ(all[1].id, id);
  EXPECT_EQ(all[1].sortOrder, 0);
  EXPECT_EQ(all[1].baseUrl, "http://127.0.0.1:8080/v1");
  EXPECT_EQ(all[2].name, "通义千问");
}

TEST_F(ProviderRepositoryTest, AProviderWithOnlyTheRequiredFieldsReadsBackWithTheDefaults) {
  // The insert bypasses the repository, so the defaults checked below come from the table itself.
  db::insert(*db, AiProvidersCompanion()
                      .set(&AiProviderConfig::name, "最少")
                      .set(&AiProviderConfig::protocol, ProviderProtocol::openai)
                      .set(&AiProviderConfig::baseUrl, "http://x")
                      .set(&AiProviderConfig::models, "m"));
  const AiProviderConfig p = repo->listAll().at(0);
  EXPECT_TRUE(p.enabled);
  EXPECT_TRUE(p.needsKey);
  EXPECT_EQ(p.sortOrder, 0);
}

TEST_F(ProviderRepositoryTest, UpdateWritesTheSixFieldsAndKeepsTheSortOrder) {
  repo->ensurePresets();
  const AiProviderConfig gemini = repo->listAll()[7];
  // The second bool is enabled, so this disables Gemini; the URL is trimmed, and sortOrder 7 is
  // not among the written fields.
  repo->update(gemini.id, {"Gemini 2", ProviderProtocol::anthropic, " https://g.test ", "g1", false, false});
  const auto after = repo->byId(gemini.id);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, (AiProviderConfig{gemini.id, "Gemini 2", ProviderProtocol::anthropic, "https://g.test", "g1", false,
                                      false, 7}));
  // No such id: nothing happens.
  repo->update(9999, {"无", ProviderProtocol::openai, "", "", true, true});
  EXPECT_EQ(count("ai_providers"), 9);
}

TEST_F(ProviderRepositoryTest, TheNameHasOneToFortyCharacters) {
  const std::string forty(40, 'n');
  const std::string fortyCjk = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "模";
    return s;
  }();
  EXPECT_NO_THROW(addPlain(forty));
  EXPECT_NO_THROW(addPlain(fortyCjk));
  // Refused in words before any SQL, with the editor's field messages.
  const auto refusal = testing::refusalOf;
  EXPECT_EQ(refusal([&] { addPlain(forty + "n"); }), "名称最多 40 个字");
  EXPECT_EQ(refusal([&] { addPlain(fortyCjk + "型"); }), "名称最多 40 个字");
  EXPECT_EQ(refusal([&] { addPlain(""); }), "请填写");
  // A character outside the BMP counts twice: 39 + 1 such character is 41 units.
  EXPECT_EQ(refusal([&] { addPlain(std::string(39, 'n') + "\U0001F600"); }), "名称最多 40 个字");
  // Only the 40-character and the 40-CJK names were stored; each refusal left nothing behind.
  EXPECT_EQ(count("ai_providers"), 2);

  const int64_t id = addPlain("短名");
  EXPECT_EQ(refusal([&] { repo->update(id, {forty + "x", ProviderProtocol::openai, "", "", true, true}); }),
            "名称最多 40 个字");
  EXPECT_EQ(refusal([&] { repo->update(id, {"", ProviderProtocol::openai, "", "", true, true}); }), "请填写");
  EXPECT_EQ(repo->byId(id)->name, "短名");
}

TEST_F(ProviderRepositoryTest, KeysLiveInTheKeyStoreOnly) {
  const int64_t id = addPlain("带钥匙");
  EXPECT_FALSE(repo->hasKey(id));
  EXPECT_EQ(repo->readKey(id), std::nullopt);

  // The key is trimmed and stored under "ai_key_" followed by the id.
  repo->saveKey(id, "  sk-secret\n");
  EXPECT_EQ(keys.entries(), (std::map<std::string, std::string>{{"ai_key_" + std::to_string(id), "sk-secret"}}));
  EXPECT_EQ(repo->readKey(id), "sk-secret");
  EXPECT_TRUE(repo->hasKey(id));
  // Not a byte of it in the database file's tables.
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM ai_providers WHERE base_url || models || name LIKE '%sk-secret%'"), 0);
  EXPECT_EQ(db->queryInt("SELECT count(*) FROM app_settings WHERE value LIKE '%sk-secret%'"), 0);

  // A blank key deletes the stored one.
  repo->saveKey(id, " \u3000\t");
  EXPECT_FALSE(repo->hasKey(id));
  EXPECT_TRUE(keys.entries().empty());

  // A stored empty text counts as no key.
  keys.putRaw(id, "");
  EXPECT_EQ(repo->readKey(id), "");
  EXPECT_FALSE(repo->hasKey(id));
}

TEST_F(ProviderRepositoryTest, DeletingAProviderDeletesItsKey) {
  const int64_t a = addPlain("甲");
  const int64_t b = addPlain("乙");
  repo->saveKey(a, "ka");
  repo->saveKey(b, "kb");
  repo->remove(a);
  EXPECT_EQ(names(), std::vector<std::string>{"乙"});
  EXPECT_EQ(repo->readKey(a), std::nullopt);
  EXPECT_EQ(repo->readKey(b), "kb");
  // keyStatus returns the ids among the given rows that have a key, here only b.
  EXPECT_EQ(repo->keyStatus(repo->listAll()), std::set<int64_t>{b});
}

// The window's delete goes only over the provider as its card showed it.
TEST_F(ProviderRepositoryTest, ADeleteOverTheShownRowRefusesARowChangedSinceAndKeepsItsKey) {
  const int64_t id = addPlain("甲");
  repo->saveKey(id, "ka");
  const AiProviderConfig shown = *repo->byId(id);
  repo->update(id, {"甲", ProviderProtocol::openai, "http://y", "m", true, true});
  // The shown copy still has the old base URL, so the delete is refused and neither the row nor
  // its key is touched.
  EXPECT_EQ(testing::refusalOf<RowChangedError>([&] { repo->removeShown(shown); }), "提供商已被其他程序修改，未删除");
  EXPECT_TRUE(repo->byId(id).has_value());
  EXPECT_EQ(repo->readKey(id), "ka");
  // Shown as it is now, the row goes and its key with it.
  repo->removeShown(*repo->byId(id));
  EXPECT_FALSE(repo->byId(id).has_value());
  EXPECT_EQ(repo->readKey(id), std::nullopt);
}

TEST_F(ProviderRepositoryTest, KeyStoreFailuresPassToTheCaller) {
  const int64_t id = addPlain("甲");
  // After breakWith, each key-store call fails, and the repository lets the KeyStoreError through
  // instead of mapping it to "no key".
  keys.breakWith("无法访问系统钥匙串：No keychain service available");
  EXPECT_THROW(repo->readKey(id), KeyStoreError);
  EXPECT_THROW(repo->saveKey(id, "k"), KeyStoreError);
  EXPECT_THROW(repo->hasKey(id), KeyStoreError);
}

TEST_F(ProviderRepositoryTest, TheWatchedListFollowsChanges) {
  auto watcher = repo->watchAll();
  std::vector<std::size_t> sizes;
  auto sub = watcher->listen([&](const auto& r) {
    ASSERT_TRUE(r.ok());
    sizes.push_back(r.value->size());
  });
  repo->ensurePresets();
  const int64_t id = addPlain("新");
  repo->remove(id);
  // The first emission is the initial empty list; seeding the nine presets yields a single
  // emission, then one for the add and one for the remove.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 9, 10, 9}));
}

}  // namespace
}  // namespace vellumar

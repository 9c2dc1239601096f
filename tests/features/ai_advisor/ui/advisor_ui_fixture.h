#pragma once
// The advisor's screens on a real ledger in a temporary folder, with an in-memory key store in
// place of the desktop's, and the helpers their tests share.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>

#include "features/ai_advisor/advice_test_data.h"
#include "features/ai_advisor/memory_key_store.h"
#include "features/ai_advisor/providers/advisor_providers.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar::testing {

class AdvisorUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    state->get(keyStoreProvider)->set(keys);
    ledger = state->get(currentLedgerProvider)->value()->id;
    window = std::make_unique<QWidget>();
    window->resize(1100, 800);
  }
  void TearDown() override {
    window.reset();
    QApplication::processEvents();
    state.reset();
  }

  // Lets the screens' writes through the door, the pending flush, the workers' answers (key status,
  // key saves) and what they rebuild run.
  void drain() {
    for (int i = 0; i < 3; ++i) {
      state->settleWrites();
      state->flushChanges();
      QApplication::processEvents();
    }
  }
  // Runs the event loop until the condition holds (replies arrive on their own threads).
  bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 10) {
      state->flushChanges();
      if (done()) return true;
      QTest::qWait(10);
    }
    return done();
  }

  AdvisorServices& services() { return advisorServices(*state); }
  // The archive and the providers as the test reads and seeds them (the screens write through the
  // window's door instead).
  AdviceRepository archive() { return AdviceRepository(testing::stateDb(*state)); }
  ProviderRepository providers() { return ProviderRepository(testing::stateDb(*state), *keys); }
  // The advisor's services with other waits; before any screen of the advisor is made.
  void useServiceOptions(AdviceServiceOptions options) {
    state->get(adviceServiceProvider)
        ->set(std::make_shared<AdvisorServices>(state->databasePath(), keys, state->background(), std::move(options)));
  }
  int64_t addProvider(const std::string& name, bool needsKey = true, const std::string& models = "m-1,m-2",
                      bool enabled = true, const std::string& url = "https://api.example.com/v1") {
    return providers().add({name, ProviderProtocol::openai, url, models, needsKey, enabled});
  }
  AiProviderConfig providerRow(int64_t id) { return *providers().byId(id); }
  FinanceSnapshot snapshot(const std::string& markdown = "# 快照") {
    return storeSnapshot(testing::stateDb(*state), ledger, markdown);
  }

  TempDir dir;
  std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
  std::unique_ptr<AppState> state;
  std::unique_ptr<QWidget> window;
  int64_t ledger = 0;
};

}  // namespace vellumar::testing

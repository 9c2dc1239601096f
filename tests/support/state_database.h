#pragma once
// The window's own connection for code that builds and checks ledgers beside a window's state
// without being part of the window (tests, benchmarks, the screenshot tool): the state keeps its
// connection from every part of the program, and this, the one way round, is defined only here.
//
//   AccountRepository(testing::stateDb(*state)).add(ledger, draft);
//   writeSetting(*state, "privacy_mode", "on");
#include <string>

#include "core/db/app_database.h"
#include "core/db/settings_repository.h"
#include "shared/state/app_state.h"

namespace vellumar {

struct StateDatabaseAccess {
  static AppDatabase& database(AppState& state) { return state.database(); }
};

namespace testing {
inline AppDatabase& stateDb(AppState& state) { return StateDatabaseAccess::database(state); }
}  // namespace testing

// Stores one setting at once, on the window's own connection and the calling thread: a ledger set
// up before a window reads it. The window itself stores settings through storeSetting, on a worker.
inline void writeSetting(AppState& state, const std::string& key, const std::string& value) {
  SettingsRepository(testing::stateDb(state)).set(key, value);
}

// The same straight into the table, past the door: a value (or key) no writer of ours stores, as
// a file from elsewhere or an earlier build may hold it, which the readers must still take.
inline void writeSettingAsFound(AppState& state, const std::string& key, const std::string& value) {
  testing::stateDb(state).run("INSERT OR REPLACE INTO \"app_settings\" (\"key\", \"value\") VALUES (?, ?)", key, value);
}

}  // namespace vellumar

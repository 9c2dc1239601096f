/*
 * Checks FxRepository, which keeps yuan-per-unit rates in the fx_rates table, refreshes them from
 * the exchange-rate service and records under kFxSourceKey where they came from.
 * refreshFromNetwork gathers the foreign currencies of accounts in every ledger and asks the
 * service once. It writes each accepted rate with the current time and returns the count; a failed
 * request writes nothing. isStale and autoUpdateEnabled decide whether refreshIfAutoAndStale asks
 * at all, upsert passes every rate through the rate rule, and loadTable builds an FxTable for
 * conversion. Each test opens a fresh database in a temporary folder, with the clock fixed and a
 * local service answering.
 */
#include "features/settings/data/fx_repository.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/errors.h"
#include "core/money/fx_rate_rule.h"
#include "core/utils/clock.h"
#include "features/settings/data/fx_service_fake.h"
#include "support/ledger_fixture.h"
#include "support/local_http_server.h"
#include "support/test_env.h"

namespace vellumar {
namespace {

using namespace std::chrono_literals;
using vellumar::testing::LocalHttpServer;
using vellumar::testing::ScopedTz;
using vellumar::testing::TempDir;

constexpr int64_t kHourMs = 60LL * 60 * 1000;

class FxRepositoryTest : public ::testing::Test, protected testing::FxServiceFake {
 protected:
  // CST-8 is the POSIX form for eight hours ahead of UTC, and the fixed clock keeps now the same
  // in every test, so the source date and the ages below are exact. The default answer prices USD
  // at 0.14 and EUR at 0.125 per yuan.
  FxRepositoryTest() : tz_("CST-8"), clock_(DateTime::local(2026, 3, 5, 10, 30, 0)) {
    body_ = R"({"result":"success","base_code":"CNY","rates":{"CNY":1,"USD":0.14,"EUR":0.125}})";
  }

  void SetUp() override {
    db_ = AppDatabase::open((dir_ / "ledger.sqlite").string());
    startFxService();
    FxRepository::Limits limits;
    limits.connectTimeout = 2000ms;
    limits.receiveTimeout = 2000ms;
    // Built after the local service starts, with two-second timeouts so that no test hangs on a
    // request.
    fx_ = std::make_unique<FxRepository>(*db_, limits);
  }

  // Resets the repository before the database it was built on, and both before the temporary
  // folder holding the file goes away.
  void TearDown() override {
    fx_.reset();
    db_.reset();
  }

  int64_t addLedger(const std::string& name) {
    return db::insert(*db_, LedgersCompanion().set(&Ledger::name, name));
  }

  // Adds a cash account in the given ledger (1 by default); hidden and inStats let a test show
  // that such accounts still count.
  void addAccount(const std::string& currency, int64_t ledgerId = 1, bool hidden = false, bool inStats = true) {
    AccountsCompanion c;
    c.set(&Account::ledgerId, ledgerId)
        .set(&Account::kind, AccountKind::cash)
        .set(&Account::name, "账户" + currency)
        .set(&Account::currency, currency)
        .set(&Account::hidden, hidden)
        .set(&Account::includeInStats, inStats);
    db::insert(*db_, c);
  }

  // Measured from the fixed clock, so hoursAgo(24) is exactly 24 hours before now.
  DateTime hoursAgo(int64_t hours) const { return DateTime::fromMs(clock::nowMs() - hours * kHourMs); }

  std::map<std::string, std::string> rateTexts() const {
    std::map<std::string, std::string> out;
    for (const FxRate& r : fx_->listAll()) out[r.currency] = r.cnyPerUnit;
    return out;
  }

  std::optional<std::string> source() const { return SettingsRepository(*db_).get(kFxSourceKey); }

  std::string refreshFailure() {
    return testing::thrownText<StateError>([this] { fx_->refreshFromNetwork(); }, "(no StateError)");
  }

  ScopedTz tz_;
  clock::ScopedFixedClock clock_;
  TempDir dir_;
  std::unique_ptr<AppDatabase> db_;
  std::unique_ptr<FxRepository> fx_;
};

TEST_F(FxRepositoryTest, RefreshStoresRatesSourceAndCount) {
  addAccount("USD");
  addAccount("CNY");
  addAccount("USDT", 1, /*hidden=*/false, /*inStats=*/false);
  addAccount("EUR", addLedger("旅行"), /*hidden=*/true);

  // Foreign currencies come from every account, whatever its ledger, hidden flag or stats flag.
  // CNY is left out and the codes are sorted.
  EXPECT_EQ(fx_->foreignCurrencies(), (std::vector<std::string>{"EUR", "USD", "USDT"}));
  // Three rates are written from one request; USDT takes the USD quote.
  EXPECT_EQ(fx_->refreshFromNetwork(), 3);
  EXPECT_EQ(requests_.load(), 1);
  const std::vector<FxRate> rows = fx_->listAll();
  ASSERT_EQ(rows.size(), 3u);
  const int64_t nowSeconds = clock::now().seconds();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"EUR", "8.000000"}, {"USD", "7.142857"}, {"USDT", "7.142857"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].currency, expected[i].first);
    EXPECT_EQ(rows[i].cnyPerUnit, expected[i].second);
    EXPECT_EQ(rows[i].updatedAt.seconds(), nowSeconds);
  }
  // The source text is the service host, a space, then the local date of the fixed clock.
  EXPECT_EQ(source(), "127.0.0.1 2026-03-05");
  EXPECT_FALSE(fx_->isStale());

  FxTable table = fx_->loadTable();
  // 10000 minor units at 7.142857 make 71428.57, which rounds to 71429.
  EXPECT_EQ(table.convert(10000, "USD", "CNY"), 71429);
  EXPECT_TRUE(table.missing().empty());
}

TEST_F(FxRepositoryTest, FailedRefreshWritesNothing) {
  addAccount("USD");
  addAccount("EUR");
  // A rate 30 hours old and a recorded source, which every failed refresh below must leave as they
  // are.
  fx_->upsert("USD", "7.000000", false, hoursAgo(30));
  SettingsRepository(*db_).set(kFxSourceKey, "rates.example 2026-03-01");
  const auto before = fx_->listAll();

  struct Case {
    int status;
    std::string body;
    std::string contentType;
    bool stall;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {404, "<html><body>Not Found</body></html>", "text/html", false, "HTTP 404"},
      {200, "<!DOCTYPE html><html><body>Welcome</body></html>", "text/html", false, "HTTP 200"},
      {200, R"({"result":"error","error-type":"unsupported-code"})", "application/json", false, "result!=success"},
      {200, "", "application/json", true, "receiveTimeout"},
  };
  FxRepository::Limits limits;
  limits.connectTimeout = 2000ms;
  limits.receiveTimeout = 200ms;
  // A second repository on the same database, with a 200 ms receive timeout so the stalled case
  // ends quickly; fx_ reads the rows back after each try.
  FxRepository quick(*db_, limits);
  for (const Case& c : cases) {
    status_ = c.status;
    body_ = c.body;
    contentType_ = c.contentType;
    stall_ = c.stall;
    std::string message = "(no StateError)";
    try {
      quick.refreshFromNetwork();
    } catch (const StateError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.expected);
    // The table rows and the source are compared after every case, not only the last.
    EXPECT_EQ(fx_->listAll(), before) << c.expected;
    EXPECT_EQ(source(), "rates.example 2026-03-01") << c.expected;
  }
}

TEST_F(FxRepositoryTest, NoServiceListeningIsAConnectionErrorAndWritesNothing) {
  addAccount("USD");
  int port = 0;
  {
    LocalHttpServer probe;
    probe.start();
    port = probe.port();
  }
  // Overrides the service address for this scope with a port found free, so the refresh cannot
  // connect.
  ScopedFxServiceUrl nowhere("http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(refreshFailure(), "connectionError");
  EXPECT_TRUE(fx_->listAll().empty());
  EXPECT_FALSE(source().has_value());
}

TEST_F(FxRepositoryTest, CancelledRefreshReturnsPromptlyAndWritesNothing) {
  addAccount("USD");
  stall_ = true;
  FxRepository::Limits limits;
  limits.connectTimeout = 60s;
  limits.receiveTimeout = 60s;  // only the cancellation can end the wait
  FxRepository patient(*db_, limits);
  net::CancelToken token;
  // Cancels only after the service has counted the request, so the cancellation lands while the
  // refresh waits for its answer.
  std::thread canceller([&] {
    while (requests_.load() == 0) std::this_thread::sleep_for(1ms);
    token.cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  bool cancelled = false;
  try {
    patient.refreshFromNetwork(token);
  } catch (const net::HttpError& e) {
    cancelled = e.kind() == net::HttpErrorKind::Cancelled;
  }
  const auto took = std::chrono::steady_clock::now() - started;
  canceller.join();
  EXPECT_TRUE(cancelled);
  EXPECT_LT(took, 10s);
  EXPECT_TRUE(fx_->listAll().empty());
  EXPECT_FALSE(source().has_value());
}

// The service asked is the program's own: a ledger that names another host in its settings (a
// backup from elsewhere, restored) is never asked.
TEST_F(FxRepositoryTest, ALedgerNeverNamesTheServiceAsked) {
  LocalHttpServer elsewhere;
  std::atomic<int> asked{0};
  elsewhere.server().Get(kFxLatestPath, [&](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.set_content(R"({"result":"success","base_code":"CNY","rates":{"CNY":1,"USD":0.5}})", "application/json");
  });
  elsewhere.start();
  // The stored fx_service_url setting is ignored: the request goes to the local service, whose
  // quote gives 7.142857 rather than the other's 2.
  db_->run("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('fx_service_url', ?)", elsewhere.base());
  addAccount("USD");
  EXPECT_EQ(fx_->refreshFromNetwork(), 1);
  EXPECT_EQ(asked.load(), 0);
  EXPECT_EQ(requests_.load(), 1);
  EXPECT_EQ(rateTexts(), (std::map<std::string, std::string>{{"USD", "7.142857"}}));
}

TEST_F(FxRepositoryTest, NothingForeignMeansNoRequest) {
  addAccount("CNY");
  // A CNY row 1000 hours old does not make the rates stale, because CNY is not foreign.
  fx_->upsert("CNY", "1", false, hoursAgo(1000));
  EXPECT_TRUE(fx_->foreignCurrencies().empty());
  EXPECT_FALSE(fx_->isStale());
  EXPECT_EQ(fx_->refreshFromNetwork(), 0);
  // Neither call sends a request, and the empty refresh records no source.
  fx_->refreshIfAutoAndStale();
  EXPECT_EQ(requests_.load(), 0);
  EXPECT_FALSE(source().has_value());
}

TEST_F(FxRepositoryTest, Staleness) {
  struct Case {
    const char* name;
    std::vector<std::string> accounts;
    std::vector<std::pair<std::string, int64_t>> rowsHoursAgo;
    bool stale;
  };
  // The cases give the rule. Rates are stale when any non-CNY row is older than 24 hours, or when
  // foreign accounts exist and there is no foreign row at all. A foreign account lacking its row
  // beside a fresh one is not stale, and exactly 24 hours is still fresh.
  const std::vector<Case> cases = {
      {"nothing foreign", {"CNY"}, {}, false},
      {"foreign account without rows", {"USD"}, {}, true},
      {"fresh USD row, EUR account without row", {"EUR"}, {{"USD", 1}}, false},
      {"old EUR row beside a fresh USD row", {}, {{"USD", 1}, {"EUR", 25}}, true},
      {"only an old CNY row", {}, {{"CNY", 1000}}, false},
      {"only an old CNY row and a USD account", {"USD"}, {{"CNY", 1000}}, true},
      {"exactly 24 hours old", {}, {{"USD", 24}}, false},
  };
  for (const Case& c : cases) {
    // Each case starts from empty accounts and rates.
    db_->exec("DELETE FROM accounts; DELETE FROM fx_rates;");
    for (const auto& code : c.accounts) addAccount(code);
    for (const auto& [code, hours] : c.rowsHoursAgo) fx_->upsert(code, "1.000000", false, hoursAgo(hours));
    EXPECT_EQ(fx_->isStale(), c.stale) << c.name;
  }
  // One second past the 24 hours is stale.
  db_->exec("DELETE FROM fx_rates;");
  // 24 hours and one second before now.
  fx_->upsert("USD", "7.1", false, DateTime::fromMs(clock::nowMs() - 24 * kHourMs - 1000));
  EXPECT_TRUE(fx_->isStale());
}

TEST_F(FxRepositoryTest, AutomaticRefreshHonoursTheSwitch) {
  addAccount("USD");
  SettingsRepository settings(*db_);
  struct Case {
    std::optional<std::string> value;
    bool enabled;
  };
  // Only the text off disables automatic refresh; absent, on, yes and empty text all leave it on.
  const std::vector<Case> cases = {{std::nullopt, true}, {"on", true}, {"yes", true}, {"", true}, {"off", false}};
  for (const Case& c : cases) {
    // Removing the rates makes them stale again, so an enabled switch leads to exactly one request
    // and one USD row.
    db_->exec("DELETE FROM fx_rates;");
    // Stored raw: "yes" and "" are no writer's, a file from elsewhere may hold them.
    if (c.value)
      db_->run("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)", kFxAutoKey, *c.value);
    else
      settings.remove(kFxAutoKey);
    const int before = requests_.load();
    EXPECT_EQ(fx_->autoUpdateEnabled(), c.enabled) << c.value.value_or("(absent)");
    fx_->refreshIfAutoAndStale();
    EXPECT_EQ(requests_.load() - before, c.enabled ? 1 : 0) << c.value.value_or("(absent)");
    EXPECT_EQ(fx_->listAll().size(), c.enabled ? 1u : 0u);
  }
  // Fresh rates: no request even when switched on.
  settings.remove(kFxAutoKey);
  // A row two hours old is fresh, so the switched-on refresh asks nothing.
  fx_->upsert("USD", "7.1", false, hoursAgo(2));
  const int before = requests_.load();
  fx_->refreshIfAutoAndStale();
  EXPECT_EQ(requests_.load(), before);

  fx_->setAutoUpdate(false);
  // setAutoUpdate stores off and on, the texts the reader checks.
  EXPECT_EQ(settings.get(kFxAutoKey), "off");
  fx_->setAutoUpdate(true);
  EXPECT_EQ(settings.get(kFxAutoKey), "on");
}

TEST_F(FxRepositoryTest, CurrenciesTheServiceDoesNotPriceKeepTheirRows) {
  for (const char* code : {"USD", "EUR", "GBP", "JPY"}) addAccount(code);
  fx_->upsert("JPY", "0.047500", false, hoursAgo(48));
  // JPY's quote is null, so JPY gets no new rate; EUR comes as a numeric string and is read as
  // 8.000000.
  body_ = R"({"result":"success","rates":{"USD":0.14,"EUR":"0.125","GBP":0.11,"JPY":null}})";
  // Only the three rates written are counted.
  EXPECT_EQ(fx_->refreshFromNetwork(), 3);
  const auto rows = fx_->listAll();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].currency, "EUR");
  EXPECT_EQ(rows[1].currency, "GBP");
  // 1/0.11 = 9.0909..., which six decimals write as 9.090909.
  EXPECT_EQ(rows[1].cnyPerUnit, "9.090909");
  EXPECT_EQ(rows[2].currency, "JPY");
  EXPECT_EQ(rows[2].cnyPerUnit, "0.047500");
  // The unpriced JPY row keeps both its rate and its old time.
  EXPECT_EQ(rows[2].updatedAt.seconds(), hoursAgo(48).seconds());
  EXPECT_EQ(source(), "127.0.0.1 2026-03-05");
  EXPECT_TRUE(fx_->isStale());  // the unpriced JPY row is still old

  // A successful answer that prices nothing still records where the rates were asked.
  SettingsRepository(*db_).remove(kFxSourceKey);
  body_ = R"({"result":"success","rates":{}})";
  // Returns 0, yet still writes the source again.
  EXPECT_EQ(fx_->refreshFromNetwork(), 0);
  EXPECT_EQ(source(), "127.0.0.1 2026-03-05");
}

TEST_F(FxRepositoryTest, ManualWritesRemoveTheSourceAndDeletesLeaveIt) {
  addAccount("USD");
  ASSERT_EQ(fx_->refreshFromNetwork(), 1);
  ASSERT_TRUE(source().has_value());

  // A manual write with no time given stamps now and removes the recorded source.
  fx_->upsert("USD", "7.3", /*manual=*/true);
  EXPECT_FALSE(source().has_value());
  EXPECT_EQ(rateTexts(), (std::map<std::string, std::string>{{"USD", "7.3"}}));
  EXPECT_EQ(fx_->listAll()[0].updatedAt.seconds(), clock::now().seconds());

  // The next refresh overwrites the manual rate and records the source again.
  EXPECT_EQ(fx_->refreshFromNetwork(), 1);
  EXPECT_EQ(source(), "127.0.0.1 2026-03-05");
  EXPECT_EQ(rateTexts().at("USD"), "7.142857");

  // A non-manual write and the deletes leave the source alone; remove returns how many rows it
  // deleted.
  fx_->upsert("HKD", "0.91", /*manual=*/false);
  EXPECT_EQ(fx_->remove("HKD"), 1);
  EXPECT_EQ(fx_->remove("HKD"), 0);
  EXPECT_EQ(fx_->remove("usd"), 0);  // exact code only
  EXPECT_EQ(source(), "127.0.0.1 2026-03-05");
}

// Rows an older version stored without the rate rule (written here straight into the table).
TEST_F(FxRepositoryTest, TableLeavesOutRatesThatAreNotDecimals) {
  fx_->upsert("USD", "7.1", true);
  // Rows written straight into the table skip the rate rule, so a word, a grouped number, zero and
  // a six-decimal zero get stored, and listAll returns them as written.
  for (const char* row : {"('BAD', 'abc')", "('GRP', '1,000.5')", "('ZER', '0.00')", "('TNY', '0.000000')"})
    db_->exec(std::string("INSERT INTO fx_rates (currency, cny_per_unit) VALUES ") + row);
  // This CNY row of 5 plays no part: USD to CNY below is 10000 × 7.1 = 71000, not divided by 5.
  fx_->upsert("CNY", "5", true);
  EXPECT_EQ(rateTexts().at("BAD"), "abc");

  FxTable table = fx_->loadTable();
  // loadTable leaves rows like these out of the table's rates.
  EXPECT_EQ(table.rates().count("BAD"), 0u);
  EXPECT_EQ(table.rates().count("GRP"), 0u);
  EXPECT_EQ(table.convert(10000, "USD", "CNY"), 71000);
  EXPECT_EQ(table.convert(10000, "CNY", "CNY"), 10000);
  // An amount in a currency with no usable rate comes back unchanged. Its code joins missing() in
  // the order convert was asked, so GRP, never converted, is absent.
  EXPECT_EQ(table.convert(500, "BAD", "CNY"), 500);
  EXPECT_EQ(table.convert(500, "ZER", "CNY"), 500);
  EXPECT_EQ(table.convert(500, "TNY", "CNY"), 500);
  EXPECT_EQ(table.missing().items(), (std::vector<std::string>{"BAD", "ZER", "TNY"}));
}

// Every write of a rate passes the rate rule: what it refuses is named and nothing is written,
// whoever writes (the agents' tool, the window's dialog and the refresh all come here).
TEST_F(FxRepositoryTest, UpsertRefusesARateOutsideTheBoundInWords) {
  fx_->upsert("USD", "7.1", true);
  // A snapshot of the database content, compared after every refused write.
  const std::string before = testing::databaseContent((dir_ / "ledger.sqlite").string());
  struct Case {
    const char* text;
    const char* words;
  };
  // The bounds: 9000 is accepted but 9000.01 is too large, and 0.000001 is accepted but 0.0000001
  // too small. Zero and negatives are not positive, and a grouped number or empty text is not a
  // decimal. Each refusal is an ArgumentError whose text is the named constant.
  for (const Case& c : {Case{"710000000000000", kFxRateTooLarge}, Case{"1e400", kFxRateTooLarge},
                        Case{"9000.01", kFxRateTooLarge}, Case{"0.0000001", kFxRateTooSmall},
                        Case{"0", kFxRateNotPositive}, Case{"-1", kFxRateNotPositive},
                        Case{"abc", kFxRateNotDecimal}, Case{"1,000.5", kFxRateNotDecimal}, Case{"", kFxRateNotDecimal}}) {
    EXPECT_EQ(testing::thrownText<ArgumentError>([&] { fx_->upsert("USD", c.text, true); }, "ok"), c.words) << c.text;
    EXPECT_EQ(testing::databaseContent((dir_ / "ledger.sqlite").string()), before) << c.text;
  }
  // Both edges of the range are accepted, and the stored text stays as given: 9000, not six
  // decimals.
  fx_->upsert("USD", "9000", true);
  fx_->upsert("IRR", "0.000001", false);
  EXPECT_EQ(rateTexts(), (std::map<std::string, std::string>{{"IRR", "0.000001"}, {"USD", "9000"}}));
}

// A quote the rule refuses (a service gone wrong: a currency at 10^-12 per yuan, or one so dear its
// six decimals read 0) keeps the rate held so far and is named; the other currencies refresh.
TEST_F(FxRepositoryTest, RefreshKeepsTheRateOfAQuoteTheRuleRefusesAndNamesIt) {
  for (const char* code : {"USD", "EUR", "XAU"}) addAccount(code);
  fx_->upsert("EUR", "7.8", false, hoursAgo(48));
  // EUR at 10^-12 per yuan inverts to 10^12 yuan, above the bound. XAU at 10^7 per yuan inverts to
  // 0.0000001, which six decimals write as 0.000000. Only USD is written, so the count is 1.
  body_ = R"({"result":"success","rates":{"USD":0.14,"EUR":"0.000000000001","XAU":10000000}})";
  std::vector<std::string> refused;
  EXPECT_EQ(fx_->refreshFromNetwork({}, &refused), 1);
  // Refused codes come back through the optional out-vector in code order. EUR keeps its 7.8, and
  // XAU, which had no row, still has none.
  EXPECT_EQ(refused, (std::vector<std::string>{"EUR", "XAU"}));
  EXPECT_EQ(rateTexts(), (std::map<std::string, std::string>{{"EUR", "7.8"}, {"USD", "7.142857"}}));
}

TEST_F(FxRepositoryTest, ServiceAddressDefaultsToThePublicService) {
  service_.reset();  // the fake's address no longer stands in
  // Without the scoped override, the address is the public service's.
  EXPECT_EQ(fx_->serviceUrl(), "https://open.er-api.com");
  EXPECT_EQ(fxServiceHost(fx_->serviceUrl()), "open.er-api.com");
}

TEST_F(FxRepositoryTest, WatchersFollowTheRowsAndSettings) {
  auto rates = watchFxRates(*db_);
  auto table = watchFxTable(*db_);
  auto sourceWatch = watchFxSource(*db_);
  auto autoWatch = watchFxAuto(*db_);

  std::vector<std::vector<std::string>> seen;
  // The listener receives the rows as a list sorted by code, once for each notification the
  // watcher sends.
  auto sub = rates->listen([&](const FxRatesWatcher::Result& r) {
    ASSERT_TRUE(r.ok());
    std::vector<std::string> codes;
    for (const FxRate& row : *r.value) codes.push_back(row.currency);
    seen.push_back(codes);
  });
  // Before any write, automatic refresh reads as on and no source is recorded.
  EXPECT_TRUE(autoWatch->current().ok());
  EXPECT_TRUE(*autoWatch->current().value);
  EXPECT_FALSE(sourceWatch->current().value->has_value());

  fx_->upsert("USD", "7.1", true);
  fx_->upsert("EUR", "7.8", true);
  addAccount("HKD");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2], (std::vector<std::string>{"EUR", "USD"}));

  // Holds the current table object: 100 minor units at 7.8 give 780.
  std::shared_ptr<FxTable> current = *table->current().value;
  EXPECT_EQ(current->convert(100, "EUR", "CNY"), 780);

  EXPECT_EQ(fx_->refreshFromNetwork(), 2);  // HKD is not priced
  EXPECT_EQ(seen.size(), 3u + 2u);             // the rows are written one by one
  EXPECT_EQ(seen.back(), (std::vector<std::string>{"EUR", "USD"}));
  // After the refresh, the table watcher holds a different object, which converts at EUR's new
  // 8.000000.
  EXPECT_NE(*table->current().value, current);
  EXPECT_EQ((*table->current().value)->convert(100, "EUR", "CNY"), 800);
  EXPECT_EQ(*sourceWatch->current().value, "127.0.0.1 2026-03-05");

  fx_->setAutoUpdate(false);
  // The auto watcher reflects setAutoUpdate(false) as soon as the call returns.
  EXPECT_FALSE(*autoWatch->current().value);
}

}  // namespace
}  // namespace vellumar

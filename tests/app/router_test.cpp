/*
 * Checks the navigation list and the Router against the fixed default order of eight destinations.
 * A saved order is text of comma-separated paths: orderedDestinations puts the known ones first,
 * in saved order, and the rest after them in default order. reorderDestinations moves one entry by
 * indices and navOrderText writes the result back as that text. selectedDestination picks the
 * entry whose path is the first prefix of a location. The Router starts at /accounts and moves
 * only to a known path.
 */
#include <gtest/gtest.h>

#include "support/qt_print.h"

#include "app/router.h"

namespace vellumar {
namespace {

// Turns destinations into plain path strings, so a whole order is compared in one EXPECT_EQ and
// printed readably when it fails.
std::vector<std::string> paths(const std::vector<AppDestination>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.path.toStdString());
  return out;
}

const std::vector<std::string> kDefault = {"/accounts", "/reports", "/overview", "/transactions",
                                           "/trades", "/memos", "/advisor", "/settings"};

TEST(RouterTest, DefaultDestinationsHaveTheirLabelsAndIcons) {
  const auto& d = defaultDestinations();
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(paths(d), kDefault);
  EXPECT_EQ(d[0].label, QStringLiteral("账户"));
  EXPECT_EQ(d[6].label, QStringLiteral("AI 顾问"));
  EXPECT_EQ(d[7].label, QStringLiteral("设置"));
  EXPECT_EQ(d[3].icon, QStringLiteral("receipt_long_outlined"));
  EXPECT_EQ(d[3].selectedIcon, QStringLiteral("receipt_long"));
}

TEST(RouterTest, OrderedDestinations) {
  struct Case {
    std::optional<std::string> saved;
    std::vector<std::string> expected;
  };
  // No saved text, empty text and text of only spaces (U+3000 included) all give the default.
  // Saved paths are trimmed, unknown ones are dropped and a repeated one counts once. A list of
  // only unknown paths also gives the default.
  const std::vector<Case> cases = {
      {std::nullopt, kDefault},
      {"", kDefault},
      {"  \u3000 ", kDefault},
      {"/settings,/accounts",
       {"/settings", "/accounts", "/reports", "/overview", "/transactions", "/trades", "/memos", "/advisor"}},
      {"  /memos ,/nowhere,/memos",
       {"/memos", "/accounts", "/reports", "/overview", "/transactions", "/trades", "/advisor", "/settings"}},
      {"/nowhere,/else", kDefault},
  };
  for (const auto& c : cases) EXPECT_EQ(paths(orderedDestinations(c.saved)), c.expected) << c.saved.value_or("<none>");
}

TEST(RouterTest, ReorderFollowsTheBeforeRemovalIndex) {
  const auto& d = defaultDestinations();
  // The last entry dragged to the top.
  auto top = reorderDestinations(d, 7, 0);
  // The target index counts places in the list before the dragged entry is taken out: 0 to 2 puts
  // accounts at index 1, and 3 to 4 leaves everything where it was.
  EXPECT_EQ(navOrderText(top), "/settings,/accounts,/reports,/overview,/transactions,/trades,/memos,/advisor");
  // One place down swaps two entries.
  auto down = reorderDestinations(d, 0, 2);
  EXPECT_EQ(paths(down)[0], "/reports");
  EXPECT_EQ(paths(down)[1], "/accounts");
  // Dropped where it was: unchanged.
  EXPECT_EQ(paths(reorderDestinations(d, 3, 4)), kDefault);
}

TEST(RouterTest, SelectedEntryIsTheFirstPrefix) {
  const auto& d = defaultDestinations();
  EXPECT_EQ(selectedDestination(d, "/accounts"), 0);
  // A deeper location selects its destination by prefix: "/settings/x" gives index 7.
  EXPECT_EQ(selectedDestination(d, "/settings/x"), 7);
  EXPECT_EQ(selectedDestination(d, "/elsewhere"), -1);
  auto saved = orderedDestinations(std::string("/settings,/accounts"));
  // The index is taken from the list as ordered: in the saved order accounts is second.
  EXPECT_EQ(selectedDestination(saved, "/accounts"), 1);
}

TEST(RouterTest, StartsAtAccountsAndIgnoresUnknownPaths) {
  Router router;
  EXPECT_EQ(router.location(), QStringLiteral("/accounts"));
  int changes = 0;
  QObject::connect(&router, &Router::locationChanged, [&] { ++changes; });
  // An unknown path neither moves the router nor emits locationChanged, so the count of 1 comes
  // from the /trades move alone.
  router.go("/nowhere");
  EXPECT_EQ(router.location(), QStringLiteral("/accounts"));
  router.go("/trades");
  EXPECT_EQ(router.location(), QStringLiteral("/trades"));
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace vellumar

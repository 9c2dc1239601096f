/*
 * Writes one ledger's transactions as a plain-text journal and returns how many entries it wrote.
 * Accounts and categories are first read into id-to-name maps, with accounts under Assets or
 * Liabilities and categories under Income or Expenses. The transactions are then read in time
 * order, with id breaking ties. Each one becomes an entry: its posting carries the signed amount
 * on the category (or the transfer's target), and the source account's posting is left without an
 * amount to balance.
 */
#include "support/ledger_journal.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace vellumar::bench {

namespace {

// Sign, whole units, then two digits of the remainder, for every currency: -1234 with "CNY" gives
// "-12.34 CNY".
std::string amountText(int64_t minor, const std::string& currency) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld %s", minor < 0 ? "-" : "", static_cast<long long>(std::llabs(minor) / 100),
                static_cast<long long>(std::llabs(minor) % 100), currency.c_str());
  return buf;
}

// Uses the machine's local time zone, so a timestamp near midnight can fall on a different day on
// another machine.
std::string dateText(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y/%m/%d", &tm);
  return buf;
}

// Account names without the characters a journal gives a meaning to.
std::string clean(std::string s) {
  for (char& c : s)
    if (c == ';' || c == ':' || c == '\t') c = ' ';
  return s;
}

}  // namespace

int64_t writeLedgerJournal(db::Database& db, int64_t ledgerId, const std::filesystem::path& out) {
  std::map<int64_t, std::string> accounts, categories;
  {
    auto st = db.prepare("SELECT id, kind, name FROM accounts WHERE ledger_id = ?");
    st.bind(1, ledgerId);
    while (st.step())
      accounts[st.columnInt64(0)] =
          std::string(st.columnText(1) == "liability" ? "Liabilities:" : "Assets:") + clean(st.columnText(2));
  }
  {
    auto st = db.prepare(
        "SELECT c.id, c.type, c.name, p.name FROM categories c LEFT JOIN categories p ON p.id = c.parent_id "
        "WHERE c.ledger_id = ?");
    st.bind(1, ledgerId);
    while (st.step()) {
      // A child category is named "Parent:Child"; only the direct parent's name is joined in.
      std::string name = st.columnIsNull(3) ? clean(st.columnText(2)) : clean(*st.columnOptText(3)) + ":" + clean(st.columnText(2));
      categories[st.columnInt64(0)] = (st.columnText(1) == "income" ? "Income:" : "Expenses:") + name;
    }
  }
  std::ofstream f(out, std::ios::binary);
  // Throws before the transaction query runs, so a failed open writes nothing.
  if (!f) throw std::runtime_error("cannot write " + out.string());
  auto st = db.prepare(
      "SELECT type, amount_minor, currency, category_id, account_id, to_account_id, occurred_at, counterparty "
      "FROM transactions WHERE ledger_id = ? ORDER BY occurred_at, id");
  st.bind(1, ledgerId);
  int64_t n = 0;
  std::string entry;
  while (st.step()) {
    const std::string type = st.columnText(0);
    const int64_t amount = st.columnInt64(1);
    const std::string currency = st.columnText(2);
    const auto from = st.columnOptInt64(4);
    // A transaction without a source account is posted against a fixed placeholder asset account.
    const std::string fromName = from ? accounts[*from] : "Assets:未指定";
    std::string other;
    int64_t signedAmount = amount;
    if (type == "transfer") {
      const auto to = st.columnOptInt64(5);
      other = to ? accounts[*to] : "Assets:未指定";
    } else {
      const auto cat = st.columnOptInt64(3);
      other = cat ? categories[*cat] : (type == "income" ? "Income:未分类" : "Expenses:未分类");
      // Income is negated: 5000 minor units posts -50.00 on the income account, and the source
      // account balances it with +50.00.
      if (type == "income") signedAmount = -amount;
    }
    entry = dateText(st.columnInt64(6));
    entry += ' ';
    entry += clean(st.columnOptText(7).value_or("-"));
    entry += "\n    ";
    entry += other;
    entry += "  ";
    entry += amountText(signedAmount, currency);
    entry += "\n    ";
    entry += fromName;
    entry += "\n\n";
    f << entry;
    ++n;
  }
  return n;
}

}  // namespace vellumar::bench

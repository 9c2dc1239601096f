/*
 * Declares the row structs of three advice tables, one field per column in column order, with
 * std::optional where a column is nullable, and the tableOf specializations that tables.cpp
 * defines for them. Actions and messages point at a session through sessionId, which tables.cpp
 * declares with cascade delete; a session's snapshotId is declared with set-null on delete. The
 * defaulted operator== compares every field in order, so two rows are equal only when every column
 * matches.
 */
#pragma once
// Rows of advice_sessions, advice_actions and advice_messages.
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/table_fwd.h"
#include "core/model/enums.h"
#include "core/utils/date_time.h"

namespace vellumar {

// Table advice_sessions.
struct AdviceSession {
  int64_t id = 0;
  int64_t ledgerId = 0;
  std::optional<int64_t> snapshotId;
  std::string providerName;
  std::string model;
  std::optional<std::string> title;
  AdviceState state = AdviceState::streaming;
  AdviceDecision decision = AdviceDecision::watching;
  // Only 1 to 5 passes the column's within rule; the column may also stay empty.
  std::optional<int64_t> rating;
  std::optional<std::string> summary;
  std::optional<std::string> errorText;
  DateTime createdAt;
  bool operator==(const AdviceSession&) const = default;
};

// Table advice_actions.
struct AdviceAction {
  int64_t id = 0;
  int64_t sessionId = 0;
  std::string content;
  bool done = false;
  std::optional<DateTime> dueDate;
  DateTime createdAt;
  bool operator==(const AdviceAction&) const = default;
};

// Table advice_messages. role is "user" or "assistant".
struct AdviceMessage {
  int64_t id = 0;
  int64_t sessionId = 0;
  std::string role;
  std::string content;
  std::optional<int64_t> tokensIn;
  std::optional<int64_t> tokensOut;
  std::optional<DateTime> editedAt;
  DateTime createdAt;
  bool operator==(const AdviceMessage&) const = default;
};

namespace db {
template <> const Table<AdviceSession>& tableOf<AdviceSession>();
template <> const Table<AdviceAction>& tableOf<AdviceAction>();
template <> const Table<AdviceMessage>& tableOf<AdviceMessage>();
}  // namespace db

using AdviceSessionsCompanion = db::Companion<AdviceSession>;
using AdviceActionsCompanion = db::Companion<AdviceAction>;
using AdviceMessagesCompanion = db::Companion<AdviceMessage>;

}  // namespace vellumar

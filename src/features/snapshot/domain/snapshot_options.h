#pragma once
// What the user chooses before a snapshot is generated. The snapshot tab's controller holds one
// and replaces it on every change; SnapshotRepository::buildInput reads it.
//
//   SnapshotOptions o;                       // 6 months, L1, "health", no question, with review
//   o.months = 12;  o.mask = MaskLevel::l0;  o.question = "该不该提前还房贷？";
#include <cstdint>
#include <optional>
#include <string>

#include "core/model/enums.h"

namespace vellumar {

// The choices the range control offers: 1 "本月", 3, 6 and 12 months.
inline constexpr int kSnapshotMonthChoices[] = {1, 3, 6, 12};

struct SnapshotOptions {
  // Length of the range in months, the current month included; 1 or more (gathering treats
  // anything below 1 as 1).
  int months = 6;
  // How much the document reveals (MaskLevel's display labels are the option texts).
  MaskLevel mask = MaskLevel::l1;
  // A PromptTemplate key; one that names no template falls back to "health" when gathering, but
  // is stored unchanged with a saved snapshot.
  std::string templateKey = "health";
  // The user's own question, as typed (not trimmed); none or blank: the template's question.
  std::optional<std::string> question;
  // Whether section 8 reviews the last advice session.
  bool includeLast = true;

  bool operator==(const SnapshotOptions&) const = default;
};

}  // namespace vellumar

/*
 * Turns a caught exception into the words a screen shows, and writes the exception's original
 * wording to standard error whenever failureWords returns one.
 */
#include "shared/state/screen_error.h"

#include <cstdio>
#include <string>

#include "core/error_text.h"

namespace vellumar {

QString screenErrorText(const std::exception& error) {
  const FailureWords words = failureWords(error);
  if (!words.original.empty()) {
    std::fprintf(stderr, "vellumar: %s\n", words.original.c_str());
    std::fflush(stderr);
  }
  return QString::fromStdString(words.text);
}

}  // namespace vellumar

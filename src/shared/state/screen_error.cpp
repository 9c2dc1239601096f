#include "shared/state/screen_error.h"

#include <cstdio>
#include <string>

#include "core/error_text.h"

namespace vellumar {

QString screenErrorText(const std::exception& error) {
  const std::string words = errorText(error);
  if (words != error.what()) {
    std::fprintf(stderr, "vellumar: %s\n", error.what());
    std::fflush(stderr);
  }
  return QString::fromStdString(words);
}

}  // namespace vellumar

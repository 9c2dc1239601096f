#include "platform/open_address.h"

#include <stdexcept>

namespace vellumar::platform {

void openAddress(const std::string& address, ProcessLauncher& launcher, std::function<void()> failed) {
  const bool web = address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
  if (!web) throw std::invalid_argument("not a web address: " + address);
  launcher.start({"xdg-open", address}, std::move(failed));
}

}  // namespace vellumar::platform

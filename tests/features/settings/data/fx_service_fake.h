#pragma once
// Shared by the exchange-rate tests: a local stand-in for the rate service. Each request to the
// latest-rates path is counted and answered with the status, body and type the test set; with
// stall_ on, the answer is held until the server stops (for time-out and cancellation cases).
// Once started, the program asks it (ScopedFxServiceUrl) until the fake goes.
#include <atomic>
#include <optional>
#include <string>

#include "features/settings/data/fx_fetcher.h"
#include "support/local_http_server.h"

namespace vellumar::testing {

class FxServiceFake {
 protected:
  void startFxService() {
    http_.server().Get(kFxLatestPath, [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      if (stall_) {
        http_.shutdownGate().wait();
        return;
      }
      res.status = status_;
      res.set_content(body_, contentType_);
    });
    http_.start();
    service_.emplace(http_.base());
  }

  LocalHttpServer http_;
  std::atomic<int> requests_{0};
  std::atomic<bool> stall_{false};
  int status_ = 200;
  std::string body_;
  std::string contentType_ = "application/json";
  std::optional<ScopedFxServiceUrl> service_;
};

}  // namespace vellumar::testing

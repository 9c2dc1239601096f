#pragma once
// Fetching the latest exchange rates against CNY from the public rate service, one request for all
// currencies, and turning its quotes (units per 1 CNY) into CNY-per-unit texts with six decimals.
// Every failure is a StateError whose message the settings tab shows as it stands.
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/net/http_client.h"

namespace vellumar {

// The service the program asks: its own address, never a ledger's (a backup from elsewhere must
// not point it at another host). Tests point it at a local server with ScopedFxServiceUrl.
inline constexpr const char* kDefaultFxServiceUrl = "https://open.er-api.com";
std::string fxServiceUrl();
class ScopedFxServiceUrl {
 public:
  explicit ScopedFxServiceUrl(std::string url);
  ~ScopedFxServiceUrl();
  ScopedFxServiceUrl(const ScopedFxServiceUrl&) = delete;
  ScopedFxServiceUrl& operator=(const ScopedFxServiceUrl&) = delete;

 private:
  std::optional<std::string> before_;
};
inline constexpr const char* kFxLatestPath = "/v6/latest/CNY";

struct FxFetchOptions {
  std::string baseUrl = kDefaultFxServiceUrl;
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds receiveTimeout{10000};
  // Lets another thread stop the request; a cancelled fetch throws net::HttpError (Cancelled).
  net::CancelToken cancel;
};

// The host name of a base address ("https://open.er-api.com/x" → "open.er-api.com"), without port.
std::string fxServiceHost(const std::string& baseUrl);

// A client for one fetch: the two time-outs and nothing else of its own.
net::HttpClient fxHttpClient(const FxFetchOptions& options);

// Code → CNY-per-unit text for the codes the service prices. Without a client, one is built for
// this call from the options.
std::map<std::string, std::string> fetchCnyPerUnit(const std::vector<std::string>& codes,
                                                   const FxFetchOptions& options,
                                                   const net::HttpClient* client = nullptr);

// The service's JSON object: throws "HTTP <status>" unless a 2xx answer carries a JSON object, and
// the failure kind ("connectionTimeout", "receiveTimeout", "connectionError", "unknown") when
// there is no answer.
nlohmann::json getFxJson(const net::HttpClient& client, const std::string& baseUrl,
                         const net::CancelToken& cancel = net::CancelToken());

// Reads the quotes for the given codes; USDT and USDC take the USD quote. Throws
// "result!=success" unless the object reports success with an object of rates.
std::map<std::string, std::string> parseErApi(const nlohmann::json& body, const std::vector<std::string>& codes);

// One quote (units per 1 CNY) to CNY per unit with six decimals; nothing for a quote that is not
// a positive number.
std::optional<std::string> cnyPerUnitText(const nlohmann::json& quote);

}  // namespace vellumar

/*
 * Fetches one JSON document of exchange rates against CNY and turns its quotes into CNY-per-unit
 * texts. fetchCnyPerUnit borrows or builds an HTTP client, getFxJson sends one GET to the base
 * address plus kFxLatestPath and turns transport failures and non-object bodies into StateError,
 * and parseErApi picks each requested code's quote and hands it to cnyPerUnitText for inversion
 * and rounding. The service address is process-wide state behind a mutex: fxServiceUrl reads an
 * optional override that ScopedFxServiceUrl sets and later restores, so nested scopes unwind
 * correctly when destroyed in reverse order.
 */
#include "features/settings/data/fx_fetcher.h"

#include <mutex>
#include <set>

#include "core/errors.h"
#include "core/money/decimal.h"
#include "core/net/url.h"
#include "core/utils/text.h"

namespace vellumar {

namespace {

// A quotient without a finite decimal expansion is cut here before the stored text is rounded.
constexpr int kQuotientPlaces = 16;
// Places of the stored text; the 16-place cut above keeps a repeating quotient finite before this
// rounding.
constexpr int kStoredPlaces = 6;

std::string requestUrl(const std::string& baseUrl) {
  std::string base = baseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + kFxLatestPath;
}

}  // namespace

namespace {

// Function-local statics are built on first use, so the mutex and override exist before any
// caller, whatever the order of static initialization.
std::mutex& serviceMutex() {
  static std::mutex m;
  return m;
}

std::optional<std::string>& serviceOverride() {
  static std::optional<std::string> url;
  return url;
}

}  // namespace

std::string fxServiceUrl() {
  std::lock_guard<std::mutex> lock(serviceMutex());
  return serviceOverride().value_or(kDefaultFxServiceUrl);
}

ScopedFxServiceUrl::ScopedFxServiceUrl(std::string url) {
  std::lock_guard<std::mutex> lock(serviceMutex());
  // The previous override, possibly none, is kept so the destructor restores an enclosing scope's
  // address instead of clearing it.
  before_ = serviceOverride();
  serviceOverride() = std::move(url);
}

ScopedFxServiceUrl::~ScopedFxServiceUrl() {
  std::lock_guard<std::mutex> lock(serviceMutex());
  serviceOverride() = before_;
}

// An address with no readable host gives an empty string, which then starts the fx_source text.
std::string fxServiceHost(const std::string& baseUrl) { return net::urlHost(baseUrl).value_or(""); }

net::HttpClient fxHttpClient(const FxFetchOptions& options) {
  net::HttpClientOptions o;
  o.connectTimeout = options.connectTimeout;
  o.receiveTimeout = options.receiveTimeout;
  return net::HttpClient(o);
}

nlohmann::json getFxJson(const net::HttpClient& client, const std::string& baseUrl,
                         const net::CancelToken& cancel) {
  net::HttpResponse response;
  try {
    response = client.send(net::HttpRequest::get(requestUrl(baseUrl)), cancel);
  } catch (const net::HttpError& e) {
    // Only the listed kinds pass their own message on; every other kind becomes "unknown".
    switch (e.kind()) {
      case net::HttpErrorKind::ConnectionTimeout:
      case net::HttpErrorKind::ReceiveTimeout:
      case net::HttpErrorKind::ConnectionError:
      case net::HttpErrorKind::TooLarge:  // an endless answer, stopped at the client's bound
        throw StateError(e.what());
      case net::HttpErrorKind::Cancelled:
        throw;  // the caller asked for it and tells it apart from a failure
      default:
        throw StateError("unknown");
    }
  }
  // Built before any check so a bad status, invalid UTF-8 and a non-object body all report the
  // same text, such as "HTTP 200".
  const std::string statusError = "HTTP " + std::to_string(response.status);
  if (!response.ok()) throw StateError(statusError);
  // A success whose body is not a JSON object (an HTML page of a captive portal, say) reads as a
  // failure of that status.
  if (!text::isValidUtf8(response.body)) throw StateError(statusError);
  // With exceptions turned off, a syntax error yields a discarded value instead of throwing; the
  // next line checks for it.
  nlohmann::json body = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded() || !body.is_object()) throw StateError(statusError);
  return body;
}

std::optional<std::string> cnyPerUnitText(const nlohmann::json& quote) {
  std::optional<Decimal> rate;
  if (quote.is_string()) {
    rate = Decimal::parseTrimmed(quote.get<std::string>());
  } else if (quote.is_number()) {
    // The shortest decimal writing of the number, read exactly.
    rate = Decimal::parse(quote.dump());
  }
  // A zero or negative quote is refused before dividing. Example: a quote of 0.138 gives 1/0.138 =
  // 7.2463768…, cut at 16 places and rounded half away from zero to "7.246377".
  if (!rate || rate->sign() <= 0) return std::nullopt;
  const Decimal perUnit = (Decimal::fromInt(1) / *rate).cutIfNonTerminating(kQuotientPlaces);
  return perUnit.toFixed(kStoredPlaces, Rounding::HalfAwayFromZero);
}

std::map<std::string, std::string> parseErApi(const nlohmann::json& body, const std::vector<std::string>& codes) {
  const auto result = body.find("result");
  const auto rates = body.find("rates");
  if (result == body.end() || !result->is_string() || result->get<std::string>() != "success" ||
      rates == body.end() || !rates->is_object()) {
    throw StateError("result!=success");
  }
  std::map<std::string, std::string> out;
  for (const std::string& raw : codes) {
    const std::string code = text::trim(raw);
    // Codes are compared after trimming; empty ones, the base currency and repeats are skipped, so
    // each code appears at most once.
    if (code.empty() || code == "CNY" || out.count(code) > 0) continue;
    // Stablecoins take the USD quote but are stored under their own code.
    const std::string quoteKey = (code == "USDT" || code == "USDC") ? "USD" : code;
    const auto quote = rates->find(quoteKey);
    // A code the service does not price, or prices with an unusable quote, is simply left out of
    // the result.
    if (quote == rates->end()) continue;
    if (auto text = cnyPerUnitText(*quote)) out.emplace(code, *text);
  }
  return out;
}

std::map<std::string, std::string> fetchCnyPerUnit(const std::vector<std::string>& codes,
                                                   const FxFetchOptions& options,
                                                   const net::HttpClient* client) {
  // A given client is used as it is; otherwise one is built per call from the options' time-outs.
  if (client) return parseErApi(getFxJson(*client, options.baseUrl, options.cancel), codes);
  const net::HttpClient own = fxHttpClient(options);
  return parseErApi(getFxJson(own, options.baseUrl, options.cancel), codes);
}

}  // namespace vellumar

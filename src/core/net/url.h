#pragma once
// Reading parts of an absolute web address without a network library, so code that only needs to
// compare hosts does not pull in the HTTP client's implementation.
#include <optional>
#include <string>
#include <string_view>

namespace vellumar::net {

// The host of an absolute address "scheme://[userinfo@]host[:port][/path][?query][#fragment]",
// in lower case (host names are case-insensitive), without brackets for an IPv6 literal. Nothing
// when the text is not such an address: no scheme, no "//", an empty host, a port that is not
// digits, blanks or control characters anywhere.
std::optional<std::string> urlHost(std::string_view url);

}  // namespace vellumar::net

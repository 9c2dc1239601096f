#include "core/net/url.h"

#include <gtest/gtest.h>

namespace vellumar::net {
namespace {

TEST(UrlTest, HostOfAnAbsoluteAddress) {
  struct Case {
    const char* url;
    std::optional<std::string> host;
  };
  const std::vector<Case> cases = {
      {"https://api.anthropic.com", "api.anthropic.com"},
      {"https://api.anthropic.com/", "api.anthropic.com"},
      {"https://api.anthropic.com:443/v1?x=1#f", "api.anthropic.com"},
      {"https://API.Anthropic.COM", "api.anthropic.com"},
      {"http://user:pass@127.0.0.1:11434/v1", "127.0.0.1"},
      {"http://[::1]:8080/v1", "::1"},
      {"https://api.anthropic.com.proxy.example/v1", "api.anthropic.com.proxy.example"},
      {"https://proxy.example/api.anthropic.com", "proxy.example"},
      {"https://proxy.example?api.anthropic.com", "proxy.example"},
      {"api.anthropic.com", std::nullopt},
      {"api.anthropic.com/v1", std::nullopt},
      {"https:api.anthropic.com", std::nullopt},
      {"https://", std::nullopt},
      {"https://:443/", std::nullopt},
      {"https://api.anthropic.com:x/", std::nullopt},
      {"https://api anthropic.com", std::nullopt},
      {" https://api.anthropic.com", std::nullopt},
      {"1https://api.anthropic.com", std::nullopt},
      {"http://[::1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(urlHost(c.url), c.host) << c.url;
}

}  // namespace
}  // namespace vellumar::net

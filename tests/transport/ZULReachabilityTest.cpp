#include <gmock/gmock.h>

#include "ZULReachability.h"
#include "zul/Deployment.h"
#include "zul/platform/Reachability.h"

namespace zul {
namespace {

struct FakeReachability : platform::Reachability {
  std::optional<std::uint32_t> flags(std::string_view collectorHost) override {
    host = collectorHost;
    return answer;
  }
  std::optional<std::uint32_t> answer;
  std::string host;
};

TEST(ZULReachability, readsTheFlags) {
  const struct {
    std::optional<std::uint32_t> flags;
    bool connected;
    int type;
  } cases[] = {
      {std::nullopt, false, 2}, {0, false, 2},
      {0x2, true, 1},           {0x4, false, 2},
      {0x6, false, 1},  // a link that must first be set up
      {0x40000, false, 2},      {0x40002, true, 0},
      {0x40006, false, 0},      {0x20002 | 0x10000, true, 1},  // flags that mean nothing here
  };
  const auto fake = std::make_shared<FakeReachability>();
  const ZULReachability reachability(fake, Deployment());
  for (const auto& c : cases) {
    fake->answer = c.flags;
    EXPECT_EQ(reachability.isConnectedToNetwork(), c.connected) << c.flags.value_or(0);
    EXPECT_EQ(reachability.isConnectedToNetworkOfType(), c.type) << c.flags.value_or(0);
  }
}

TEST(ZULReachability, asksForTheCollectorsHost) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://collector.example", "collector.example"},
      {"http://127.0.0.1:8080", "127.0.0.1"},
      {"https://[::1]:8443", "::1"},
      {"https://[fe80::1]", "fe80::1"},
      {"https://user:pass@host.example:1/a@b?c", "host.example"},
      {"https://[::1", "::1"},
      {"", ""},
  };
  for (const auto& [url, host] : cases) {
    Deployment deployment;
    deployment.collectorBaseUrl = url;
    const auto fake = std::make_shared<FakeReachability>();
    ZULReachability(fake, deployment).isConnectedToNetwork();
    EXPECT_EQ(fake->host, host) << url;
  }
}

}  // namespace
}  // namespace zul

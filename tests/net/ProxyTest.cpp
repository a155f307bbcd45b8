// The proxy settings: each form of a proxy setting, the no_proxy entries,
// and which variables decide for which URL.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "net/Proxy.h"
#include "tests/support/ParsedUrl.h"

namespace {

TEST(ProxySetting, EachFormReadsAsCurlReadsIt) {
  const struct {
    const char* setting;
    const char* host;  // null: unusable
    int port;
    const char* authorization;
  } rows[] = {
      {"http://proxy.test:3128", "proxy.test", 3128, ""},
      {"proxy.test:3128", "proxy.test", 3128, ""},
      {"HTTP://Proxy.Test:3128/ignored/path", "Proxy.Test", 3128, ""},
      {"proxy.test", "proxy.test", 80, ""},
      {"http://proxy.test:", "proxy.test", 80, ""},
      {"http://[::1]:8080", "::1", 8080, ""},
      {"[::1]", "::1", 80, ""},
      {"10.0.0.1:65535", "10.0.0.1", 65535, ""},
      // Credentials: percent-decoded, the last '@' ends them, a missing
      // password is empty.
      {"http://Aladdin:open%20sesame@proxy.test:3128", "proxy.test", 3128,
       "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"http://us%40er:p%3Ass%25@proxy.test:1", "proxy.test", 1, "Basic dXNAZXI6cDpzcyU="},
      {"user@proxy.test:8080", "proxy.test", 8080, "Basic dXNlcjo="},
      {"http://a@b:c@proxy.test:1", "proxy.test", 1, "Basic YUBiOmM="},
      {"http://user:pass@[::1]:3128/", "::1", 3128, "Basic dXNlcjpwYXNz"},
      // Unusable: never a direct connection in their place.
      {"https://proxy.test:3128", nullptr, 0, ""},
      {"socks5://proxy.test:1080", nullptr, 0, ""},
      {"http://proxy.test:0", nullptr, 0, ""},
      {"http://proxy.test:65536", nullptr, 0, ""},
      {"http://proxy.test:80x", nullptr, 0, ""},
      {"http://:3128", nullptr, 0, ""},
      {"http://user:pass@", nullptr, 0, ""},
      {"http://[::1", nullptr, 0, ""},
      {"http://[proxy.test]:1", nullptr, 0, ""},
      {"http://[::1]x", nullptr, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.setting);
    ProxyServer server = ReadProxy("http_proxy", row.setting);
    EXPECT_EQ(server.variable, "http_proxy");
    if (row.host == nullptr) {
      EXPECT_NE(server.problem, "");
      EXPECT_EQ(server.host, "");
      EXPECT_EQ(server.authorization, "");  // no credentials to send anywhere
      continue;
    }
    EXPECT_EQ(server.problem, "");
    EXPECT_EQ(server.host, row.host);
    EXPECT_EQ(server.port, row.port);
    EXPECT_EQ(server.authorization, row.authorization);
  }
  EXPECT_NE(ReadProxy("https_proxy", "https://p:1").problem.find("https://"), std::string::npos);
}

TEST(ProxyBypass, EntriesMatchAsNoProxySays) {
  const struct {
    const char* list;
    const char* host;
    bool bypassed;
  } rows[] = {
      {"example.com", "example.com", true},
      {"example.com", "a.b.example.com", true},
      {"example.com", "A.Example.COM", true},
      {"example.com", "example.com.", true},
      {"example.com", "badexample.com", false},
      {"example.com", "example.com.org", false},
      {"example.com", "com", false},
      {".example.com", "example.com", true},
      {".example.com", "a.example.com", true},
      {"Example.COM.", "www.example.com", true},
      {"example.com:8080", "example.com", true},  // the port is ignored
      {" site.test ,\texample.com ", "example.com", true},
      {" site.test ,\texample.com ", "site.test", true},
      {"site.test,,", "other.test", false},
      {"", "example.com", false},
      {"*", "example.com", true},
      {"*", "10.0.0.1", true},
      {"site.test, *", "other.test", true},
      {"*.example.com", "a.example.com", false},  // "*" only alone
      // Addresses: exact, compared as addresses, never by name.
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.11", false},
      {"127.0.0.1:8080", "127.0.0.1", true},
      {"0.0.1", "127.0.0.1", false},
      {"localhost", "127.0.0.1", false},
      {"127.0.0.1", "localhost", false},
      {"::1", "::1", true},
      {"::1", "0:0::1", true},
      {"::1", "::2", false},
      {"[::1]:8080", "::1", true},
      {"::1", "127.0.0.1", false},
      // CIDR.
      {"10.0.0.0/8", "10.200.3.4", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.0/25", "192.168.1.127", true},
      {"192.168.1.0/25", "192.168.1.128", false},
      {"fe80::/10", "febf::1", true},
      {"fe80::/10", "fec0::1", false},
      {"[fe80::]/10", "fe80::1", true},
      {"10.0.0.0/0", "10.0.0.1", false},  // refused: only "*" means every host
      {"10.0.0.0/33", "10.0.0.0", false},
      {"site.test/8", "site.test", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("'") + row.list + "' for " + row.host);
    EXPECT_EQ(ProxyBypass(row.list).Matches(row.host), row.bypassed);
  }
}

TEST(ProxySettings, VariablesDecideForEachScheme) {
  using Environment = std::map<std::string, std::string>;
  const struct {
    const char* name;
    Environment environment;
    const char* url;
    const char* through;  // "variable host:port" or "variable unusable"; "" for direct
  } rows[] = {
      {"nothing set", {}, "http://site.test/", ""},
      {"http_proxy", {{"http_proxy", "p:1"}}, "http://site.test/", "http_proxy p:1"},
      {"scheme-less URL", {{"http_proxy", "p:1"}}, "site.test:81/x", "http_proxy p:1"},
      {"not for https", {{"http_proxy", "p:1"}}, "https://site.test/", ""},
      // httpoxy: HTTP_PROXY may come from a request's "Proxy:" field.
      {"HTTP_PROXY unread", {{"HTTP_PROXY", "p:1"}}, "http://site.test/", ""},
      {"https_proxy", {{"https_proxy", "s:2"}}, "https://site.test/", "https_proxy s:2"},
      {"not for http", {{"https_proxy", "s:2"}}, "http://site.test/", ""},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "s:2"}}, "https://site.test/", "HTTPS_PROXY s:2"},
      {"lower case first",
       {{"https_proxy", "a:1"}, {"HTTPS_PROXY", "b:2"}},
       "https://site.test/",
       "https_proxy a:1"},
      {"empty is unset",
       {{"https_proxy", ""}, {"HTTPS_PROXY", "b:2"}},
       "https://site.test/",
       "HTTPS_PROXY b:2"},
      {"all empty",
       {{"http_proxy", ""}, {"https_proxy", ""}, {"HTTPS_PROXY", ""}},
       "http://site.test/",
       ""},
      {"all_proxy unread", {{"all_proxy", "p:1"}, {"ALL_PROXY", "p:1"}}, "http://site.test/", ""},
      {"no_proxy", {{"http_proxy", "p:1"}, {"no_proxy", "site.test"}}, "http://site.test/", ""},
      {"no_proxy elsewhere",
       {{"http_proxy", "p:1"}, {"no_proxy", "site.test"}},
       "http://other.test/",
       "http_proxy p:1"},
      {"NO_PROXY", {{"http_proxy", "p:1"}, {"NO_PROXY", "site.test"}}, "http://site.test/", ""},
      {"empty no_proxy",
       {{"http_proxy", "p:1"}, {"no_proxy", ""}, {"NO_PROXY", "site.test"}},
       "http://site.test/",
       ""},
      {"no_proxy for https",
       {{"https_proxy", "s:2"}, {"no_proxy", "127.0.0.1"}},
       "https://127.0.0.1:8443/",
       ""},
      {"IPv6 host",
       {{"https_proxy", "s:2"}, {"no_proxy", "127.0.0.1"}},
       "https://[::1]:8443/",
       "https_proxy s:2"},
      {"IPv6 no_proxy", {{"https_proxy", "s:2"}, {"no_proxy", "::1"}}, "https://[::1]:8443/", ""},
      {"unusable, still chosen",
       {{"http_proxy", "https://p:1"}},
       "http://site.test/",
       "http_proxy unusable"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ProxySettings settings = ProxySettings::FromEnvironment([&row](const char* name) {
      auto found = row.environment.find(name);
      return found == row.environment.end() ? nullptr : found->second.c_str();
    });
    const ProxyServer* server = settings.For(ParsedUrl(row.url));
    std::string through;
    if (server != nullptr) {
      through = server->variable + " " +
                (server->problem.empty() ? server->host + ":" + std::to_string(server->port)
                                         : std::string("unusable"));
    }
    EXPECT_EQ(through, row.through);
  }
  EXPECT_FALSE(ProxySettings::FromEnvironment([](const char*) { return ""; }).Any());
  EXPECT_FALSE(ProxySettings().Any());
  EXPECT_TRUE(ProxySettings("", "s:2", "").Any());
}

}  // namespace

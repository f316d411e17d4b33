#include "platform/http/url.h"

#include <gtest/gtest.h>

namespace plat::http {
namespace {

// In rows with ok false the fields after it are not compared, so they are just empty strings and
// 0.
struct SplitCase {
  const char* url;
  bool ok;
  const char* scheme;
  const char* host;
  int port;
  const char* path;
};

TEST(SplitUrl, Table) {
  const SplitCase cases[] = {
      {"http://example.org:43212/pcphone/gwIPInfo.jsp", true, "http", "example.org", 43212,
       "/pcphone/gwIPInfo.jsp"},
      {"https://10.1.2.3/a?x=1&y=2#frag", true, "https", "10.1.2.3", 443, "/a?x=1&y=2"},
      {"HTTP://Example.org", true, "http", "Example.org", 80, "/"},
      {"http://user:pw@host:8080/p", true, "http", "host", 8080, "/p"},
      {"http://[::1]:81/v6", true, "http", "[::1]", 81, "/v6"},
      {"example.org:43212/x", false, "", "", 0, ""},    // no scheme
      {"ftp://example.org/x", false, "", "", 0, ""},    // not HTTP
      {"http://", false, "", "", 0, ""},                // no host
      {"http://:43212/x", false, "", "", 0, ""},        // empty host
      {"http://host:99999/x", false, "", "", 0, ""},    // port out of range
      {"http://ho st/x", false, "", "", 0, ""},         // space in the host
      {"http://host/a\r\nX: y", false, "", "", 0, ""},  // control characters
  };
  for (const auto& c : cases) {
    // Every row runs through the same checks, so the trace is what names the address that failed.
    SCOPED_TRACE(c.url);
    UrlParts p;
    // A wrong result ends the whole test here, before parts that were never filled are compared.
    ASSERT_EQ(SplitUrl(c.url, p), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(p.scheme, c.scheme);
    EXPECT_EQ(p.host, c.host);
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.path, c.path);
  }
}

TEST(SplitUrl, RetriesWithHttpOnlyWhenNeeded) {
  UrlParts p;
  ASSERT_TRUE(SplitUrlOrHttp("example.org:8080/f.wav", p));
  EXPECT_EQ(JoinUrl(p), "http://example.org:8080/f.wav");
  ASSERT_TRUE(SplitUrlOrHttp("https://example.org/f.wav", p));
  // JoinUrl writes out the default port, hence ":443" although the input names none.
  EXPECT_EQ(JoinUrl(p), "https://example.org:443/f.wav");
  EXPECT_FALSE(SplitUrlOrHttp("", p));
  EXPECT_FALSE(SplitUrlOrHttp("ftp://example.org/x", p));
}

TEST(EncodeForm, EncodesKeysAndValues) {
  // The bytes EC 95 88 are one UTF-8 character, and each byte gets its own escape; '~' in the key
  // stays plain.
  EXPECT_EQ(EncodeForm({{"id", "a b&c=d"}, {"k~", "\xEC\x95\x88-._"}}),
            "id=a%20b%26c%3Dd&k~=%EC%95%88-._");
  EXPECT_EQ(EncodeForm({}), "");
}

}  // namespace
}  // namespace plat::http

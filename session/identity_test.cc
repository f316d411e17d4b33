/*
 * Checks the identity list and the gateway lookup from the outside, through their public
 * functions. The list is built from fixed adapters and serials where the exact text matters, and
 * once from the real machine, where only the form of the entries can be checked. The lookup runs
 * real HTTP requests against a peer on a loopback address of this process, whose answer each table
 * row replaces. Failing lookups start from a known address text, which shows whether the output
 * was touched.
 */
#include "session/identity.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <regex>

#include "sim/web/loopback.h"
#include "sim/web/web_peer.h"

namespace vonaril {
namespace {

// All adapters share one name, so an expected text can depend only on the hardware address and the
// loopback flag.
NetAdapter Nic(std::vector<std::uint8_t> hw, bool loopback = false) {
  return NetAdapter{"eth", loopback, std::move(hw)};
}

// The lambdas hold their own copies, so the facts stay valid after the arguments are gone and give
// the same answer at each call. A nullopt argument plays the failed query.
MachineFacts Facts(std::optional<std::vector<NetAdapter>> adapters,
                   std::optional<std::uint32_t> serial) {
  return MachineFacts{[adapters] { return adapters; }, [serial] { return serial; }};
}

TEST(IdentityList, FromFixedFacts) {
  const std::vector<std::uint8_t> a = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  const std::vector<std::uint8_t> b = {0xf0, 0xde, 0xf1, 0x00, 0x00, 0x01};
  // Each row compares the whole text, so order, padding and the closing ";" are checked together.
  // In the row with seven adapters only the first and the last survive: the others are loopback,
  // all zero, empty or four bytes long.
  struct Case {
    const char* name;
    MachineFacts facts;
    const char* expect;
  } cases[] = {
      {"one adapter and the volume", Facts(std::vector{Nic(a)}, 0x1234abcd),
       "00-1A-2B-3C-4D-5E;HDS_1234ABCD;"},
      {"four significant digits", Facts(std::vector{Nic(a)}, 0xabcd),
       "00-1A-2B-3C-4D-5E;HDS_    ABCD;"},
      {"zero serial", Facts(std::vector{Nic(a)}, 0), "00-1A-2B-3C-4D-5E;HDS_       0;"},
      {"adapter query failed", Facts(std::nullopt, 0xdeadbeef), "00-00-00-00-00-00;HDS_DEADBEEF;"},
      {"nothing readable", Facts(std::nullopt, std::nullopt), "00-00-00-00-00-00;"},
      {"no volume", Facts(std::vector{Nic(a), Nic(b)}, std::nullopt),
       "00-1A-2B-3C-4D-5E;F0-DE-F1-00-00-01;"},
      {"loopback, zero and short addresses left out, order kept",
       Facts(std::vector{Nic(b), Nic({0, 0, 0, 0, 0, 0}, true), Nic({0, 0, 0, 0, 0, 0}), Nic({}),
                         Nic({1, 2, 3, 4}), Nic(a, true), Nic(a)},
             7),
       "F0-DE-F1-00-00-01;00-1A-2B-3C-4D-5E;HDS_       7;"},
      {"long hardware address gives its first six bytes",
       Facts(std::vector{Nic(
                 {0x80, 0, 0, 0x48, 0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x22})},
             std::nullopt),
       "80-00-00-48-FE-80;"},
      {"only a loopback", Facts(std::vector{Nic(a, true)}, 0x10),
       "00-00-00-00-00-00;HDS_      10;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BuildIdentityList(c.facts), c.expect);
  }
}

TEST(IdentityList, HoldsAtMostTwentyEntriesAndKeepsTheVolume) {
  std::vector<NetAdapter> many;
  // The last byte is the adapter's number, so an entry shows which interface it came from.
  for (int i = 0; i < 25; ++i) many.push_back(Nic({2, 0, 0, 0, 0, static_cast<std::uint8_t>(i)}));

  // The volume takes one of the 20 places, which leaves 19 for interfaces 0 to 18. Index 18
  // therefore ends in 12, hexadecimal for 18, and the volume sits at index 19.
  std::vector<std::string> with_volume = IdentityEntries(Facts(many, 0x42));
  ASSERT_EQ(with_volume.size(), 20u);
  EXPECT_EQ(with_volume.front(), "02-00-00-00-00-00");
  EXPECT_EQ(with_volume[18], "02-00-00-00-00-12");
  EXPECT_EQ(with_volume.back(), "HDS_      42");

  // Without a volume the interfaces fill all 20 places, so the last one is number 19, hexadecimal
  // 13.
  std::vector<std::string> without = IdentityEntries(Facts(many, std::nullopt));
  ASSERT_EQ(without.size(), 20u);
  EXPECT_EQ(without.back(), "02-00-00-00-00-13");
}

// The real adapters and volume differ from machine to machine, so this asserts the form and the
// limits and no exact values. The comparison at the end needs the interfaces to stay the same
// while the test runs.
TEST(IdentityList, SystemQueryGivesWellFormedEntries) {
  const std::string text = BuildIdentityList();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), ';');
  const std::regex adapter("[0-9A-F]{2}(-[0-9A-F]{2}){5}");
  const std::regex volume("HDS_ *[0-9A-F]{1,8}");
  std::vector<std::string> entries = IdentityEntries(SystemMachineFacts());
  ASSERT_GE(entries.size(), 1u);
  ASSERT_LE(entries.size(), 20u);
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i]);
    const bool is_volume = entries[i].rfind("HDS_", 0) == 0;
    if (is_volume) {
      EXPECT_EQ(i, entries.size() - 1);  // the volume comes last
      // The pattern below accepts any number of spaces; the length, 4 for the prefix and 8 for the
      // number, is what pins the padding.
      EXPECT_EQ(entries[i].size(), 12u);
      EXPECT_TRUE(std::regex_match(entries[i], volume));
    } else {
      EXPECT_TRUE(std::regex_match(entries[i], adapter));
    }
  }
  // Building the list twice describes the same machine.
  EXPECT_EQ(BuildIdentityList(), text);
}

// An empty result is allowed, since a host name need not resolve where the test runs.
TEST(LocalIpAddress, IsEmptyOrDotted) {
  const std::string ip = LocalIpAddress();
  if (!ip.empty()) {
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), &a), 1) << ip;
  }
}

class Lookup : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peer_.Start()); }
  // Must stay declared before peer_, which is constructed from it: members are initialised in the
  // order of their declaration.
  const std::string address_ = sim::PerProcessLoopback(0);
  sim::WebPeer peer_{address_};
};

TEST_F(Lookup, ReadsTheAnswerAndSendsTheExpectedRequest) {
  std::string gw = "unchanged";
  ASSERT_EQ(LookupGatewayAddress(address_, gw), kLookupOk);
  // No answer was set here, so this relies on the peer's default answer naming its own address.
  EXPECT_EQ(gw, address_);

  std::vector<sim::WebRequest> seen = peer_.Http().Requests();
  ASSERT_EQ(seen.size(), 1u);
  const sim::WebRequest& r = seen[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/pcphone/gwIPInfo.jsp");
  EXPECT_EQ(r.Header("User-Agent"), "DIZAVORURID");
  EXPECT_EQ(r.Header("Accept"), "*/*");
  EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(r.Header("Pragma"), "no-cache");
  EXPECT_EQ(r.Header("Connection"), "Keep-Alive");

  // A service host configured with its scheme names the same place.
  gw.clear();
  EXPECT_EQ(LookupGatewayAddress("http://" + address_, gw), kLookupOk);
  EXPECT_EQ(gw, address_);
}

TEST_F(Lookup, AnswerTable) {
  // 1100 spaces push the key wholly past the 1024 bytes that are read, so it must count as absent.
  const std::string far_key = std::string(1100, ' ') + "GW_IP=10.0.0.9\n";
  const std::string at_cap = std::string(1024 - 14, '.') + "GW_IP=10.0.0.8" + "\nmore";
  struct Case {
    const char* name;
    int status;
    std::string body;
    int expect;
    const char* address;
  } cases[] = {
      {"line feed", 200, "GW_IP=10.1.2.3\n", kLookupOk, "10.1.2.3"},
      {"CR LF", 200, "GW_IP=10.1.2.3\r\nNEXT=1\r\n", kLookupOk, "10.1.2.3"},
      {"no line end", 200, "GW_IP=10.1.2.3", kLookupOk, "10.1.2.3"},
      {"text around it", 200, "<html>\nA=1\nGW_IP=10.1.2.4\nB=2</html>", kLookupOk, "10.1.2.4"},
      {"first key wins", 200, "GW_IP=10.0.0.1\nGW_IP=10.0.0.2\n", kLookupOk, "10.0.0.1"},
      {"other status still read", 500, "GW_IP=10.1.2.5\n", kLookupOk, "10.1.2.5"},
      {"404 with a GW_IP line", 404, "GW_IP=10.1.2.3\n", kLookupNotFound, ""},
      {"404 without one", 404, "missing", kLookupNotFound, ""},
      {"no GW_IP=", 200, "GW_ADDR=10.1.2.3\n", kLookupNoKey, ""},
      {"empty body", 200, "", kLookupNoKey, ""},
      {"empty value", 200, "GW_IP=\n", kLookupEmptyValue, ""},
      {"only CR", 200, "GW_IP=\r\n", kLookupEmptyValue, ""},
      {"empty value at the end", 200, "x\nGW_IP=", kLookupEmptyValue, ""},
      {"key past the 1024 bytes read", 200, far_key, kLookupNoKey, ""},
      {"value ends at the cap", 200, at_cap, kLookupOk, "10.0.0.8"},
      {"NUL ends the text", 200, std::string("A=1\0GW_IP=10.0.0.1\n", 19), kLookupNoKey, ""},
  };
  // The row with a NUL gives its length, 19, because a plain literal would end at the NUL and the
  // key would never be sent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.SetLookupAnswer(c.status, c.body);
    std::string gw = "unchanged";
    EXPECT_EQ(LookupGatewayAddress(address_, gw), c.expect);
    // On any other code the address must keep its earlier text; the empty addresses in those rows
    // are not compared.
    EXPECT_EQ(gw, c.expect == kLookupOk ? c.address : "unchanged");
  }
}

TEST(LookupFailure, UnreachableAndBadAddresses) {
  std::string gw = "unchanged";
  // Nobody listens on this process's second address.
  EXPECT_EQ(LookupGatewayAddress(sim::PerProcessLoopback(1), gw), kLookupSendFailed);
  LookupOptions other_port;
  other_port.port = 1;
  EXPECT_EQ(LookupGatewayAddress("127.0.0.1", gw, other_port), kLookupSendFailed);

  // An empty host, a host with a space and a scheme other than http must fail on the address
  // itself, before a connection is tried.
  for (const char* host : {"", "bad host", "ftp://127.0.0.1"}) {
    EXPECT_EQ(LookupGatewayAddress(host, gw), kLookupBadAddress) << host;
  }
  LookupOptions no_port;
  // TCP ports end at 65535, so this is a bad address and not a failed connection.
  no_port.port = 70000;
  EXPECT_EQ(LookupGatewayAddress("127.0.0.1", gw, no_port), kLookupBadAddress);
  // The same variable went through every failing lookup above, so one check covers them all.
  EXPECT_EQ(gw, "unchanged");
}

}  // namespace
}  // namespace vonaril

#include "session/client_login.h"

#include <gtest/gtest.h>

namespace vonaril {
namespace {

TEST(ClientLogin, FormEncoding) {
  // Two letters and a digit take seven characters.
  EXPECT_EQ(EncodeClientLoginPassword("Ab1"), "%41%621");
  EXPECT_EQ(EncodeClientLoginPassword("p&w=9 "), "%70%26%77%3D9%20");
  EXPECT_EQ(EncodeClientLoginPassword("\xB0\xA1"), "%B0%A1");
  // An ID cannot add form fields.
  EXPECT_EQ(EncodeClientLoginId("user.name-1"), "user.name-1");
  EXPECT_EQ(EncodeClientLoginId("a&pw=x"), "a%26pw%3Dx");
}

TEST(ClientLogin, ReplyParsing) {
  struct Case {
    const char* reply;
    int err;
    int detail;
    const char* token;
  } cases[] = {
      {"<result>200</result><token>abc</token>", 0, 0, "abc"},
      {"<r><result>\r\n200\r\n</result>\n<token>\r\nT0K\nEN\r\n</token></r>", 0, 0, "T0KEN"},
      {"<result>500</result><token>abc</token>", kErrClientLoginRefused, 500, ""},
      {"no result here", kErrClientLoginRefused, 0, ""},
      {"<result>200</result>", 0, 0, ""},
  };
  for (const Case& c : cases) {
    ClientLoginResult r = ParseClientLoginReply(c.reply);
    EXPECT_EQ(r.nErr, c.err) << c.reply;
    EXPECT_EQ(r.nDetail, c.detail) << c.reply;
    EXPECT_EQ(r.token, c.token) << c.reply;
  }
  // A token that does not fit the gateway's field is refused, not cut.
  std::string longReply = "<result>200</result><token>" + std::string(65, 'x') + "</token>";
  EXPECT_EQ(ParseClientLoginReply(longReply).nErr, kErrClientLoginRefused);
  std::string fits = "<result>200</result><token>" + std::string(64, 'x') + "</token>";
  EXPECT_EQ(ParseClientLoginReply(fits).token.size(), 64u);
}

}  // namespace
}  // namespace vonaril

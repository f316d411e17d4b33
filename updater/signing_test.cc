/*
 * Checks the codec, the digest and the list signature against known values and against input that
 * must be refused. The keys are generated on each run, so signatures are checked by verifying
 * them, not by fixed bytes.
 */
#include "updater/signing.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

TEST(Base64, RoundTripsAndRefusesWhatIsNotBase64) {
  // The last case gives its length so that the zero byte stays in; its text also covers the '/'
  // digit.
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& [raw, text] : cases) {
    EXPECT_EQ(Base64Encode(raw), text);
    EXPECT_EQ(Base64Decode(text), raw);
  }
  EXPECT_EQ(Base64Decode(" Zm9v\r\n"), "foo");
  // Among these are a wrong length, a digit after padding, a group of nothing but padding, a
  // foreign character and padding before the last group.
  for (const char* bad : {"Zm9", "Zm=v", "Zm9v====", "Z-9v", "Zg==Zg==", "Zm9\x00"}) {
    EXPECT_FALSE(Base64Decode(bad)) << bad;
  }
}

TEST(ListSignature, VerifiesOnlyTheExactBytesUnderTheRightKey) {
  auto keys = GenerateKeyPair();
  auto other = GenerateKeyPair();
  ASSERT_TRUE(keys && other);
  EXPECT_EQ(PublicKeyOf(keys->private_pem), keys->public_b64);
  EXPECT_TRUE(IsPublicKey(keys->public_b64));
  const std::string list = "[a.dll]\r\nFileName=a.dll\r\n";
  const std::string sig = SignList(keys->private_pem, list);
  ASSERT_FALSE(sig.empty());
  EXPECT_TRUE(VerifyListSignature(keys->public_b64, list, sig));
  // The signature file ends its line with a newline, which must not matter.
  EXPECT_TRUE(VerifyListSignature(keys->public_b64, list, sig + "\n"));
  EXPECT_FALSE(VerifyListSignature(other->public_b64, list, sig));
  EXPECT_FALSE(VerifyListSignature(keys->public_b64, list + " ", sig));
  EXPECT_FALSE(VerifyListSignature(keys->public_b64, list, ""));
  // Sound base64, but five bytes instead of 64; "AAAA" below is likewise a key of three bytes.
  EXPECT_FALSE(VerifyListSignature(keys->public_b64, list, Base64Encode("short")));
  EXPECT_FALSE(VerifyListSignature("AAAA", list, sig));
  EXPECT_TRUE(SignList("not a key", list).empty());
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(IsSha256Hex(Sha256Hex("abc")));
  EXPECT_FALSE(IsSha256Hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
}

}  // namespace
}  // namespace tidewell

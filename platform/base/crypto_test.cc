// The crypto seam against published digests, and its comparison of secrets.
#include "platform/base/crypto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct DigestCase {
  std::string input;
  std::string sha1;
  std::string md5;
};

TEST(Crypto, DigestsMatchTheStandardVectors) {
  // The input with a NUL inside is built with its length, 3; from the bare literal std::string
  // would stop at "a".
  const DigestCase cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "900150983cd24fb0d6963f7d28e17f72"},
      {std::string("a\0b", 3), "4a3dec2d1f8245280855c42db0ee4239f917fdb8",
       "70350f6027bce3713f6b76473084309b"},
  };
  for (const DigestCase& c : cases) {
    // Prints the size and not the input, which may be empty or hold a NUL.
    EXPECT_EQ(plat::crypto::Sha1Hex(c.input), c.sha1) << c.input.size();
    EXPECT_EQ(plat::crypto::Md5Hex(c.input), c.md5) << c.input.size();
  }
}

TEST(Crypto, ConstantTimeEqualComparesEveryByte) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  // The unequal pairs differ in the last byte, in the first, in length alone, and behind a NUL,
  // where a C string comparison would already have stopped.
  const Case cases[] = {
      {"", "", true},
      {"secret", "secret", true},
      {"secret", "secreT", false},
      {"Secret", "secret", false},
      {"secret", "secret!", false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::crypto::ConstantTimeEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(Crypto, RandomBytesFillTheWholeBuffer) {
  // 64 draws of 32 bytes: a stuck or partly filled generator repeats itself
  // or leaves a tail of zeros.
  std::set<std::string> seen;
  int zeroTails = 0;
  for (int i = 0; i < 64; ++i) {
    std::string buf(32, '\0');
    ASSERT_TRUE(plat::crypto::RandomBytes(buf.data(), buf.size()));
    seen.insert(buf);
    // Adds 1 when the last 8 of the 32 bytes are all zero, which a working generator produces once
    // in 2^64 draws.
    zeroTails += buf.substr(24) == std::string(8, '\0');
  }
  // The set drops duplicates, so 64 entries mean that no two draws were equal.
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_EQ(zeroTails, 0);
}

}  // namespace

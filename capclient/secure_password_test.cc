#include "capclient/secure_password.h"

#include <gtest/gtest.h>

namespace drovel {
namespace {

// Expected values computed with the standard tools:
//   printf '%s' "$nonce:$(printf '%s' "$pw" | sha1sum | cut -c1-40)" | md5sum
struct ProofCase {
  const char* password;
  const char* nonce;
  const char* proof;
};

class SecurePasswordTest : public testing::TestWithParam<ProofCase> {};

TEST_P(SecurePasswordTest, MatchesTheStandardDigests) {
  EXPECT_EQ(MakeSecurePassword(GetParam().password, GetParam().nonce), GetParam().proof);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecurePasswordTest,
    testing::Values(ProofCase{"secret", "abc123", "00ec2ea195233660aee4f757a1e7478b"},
                    ProofCase{"secret", "", "c9cdb906a53449c0b75705f10afa1e0c"},
                    ProofCase{"", "n0nce", "9bd1a25ad46724f6297143f9612929f4"}));

}  // namespace
}  // namespace drovel

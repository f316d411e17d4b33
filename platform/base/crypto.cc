/*
 * Wraps OpenSSL's one-shot digest, random generator, constant-time compare and cleanse; both hex
 * digests go through HexDigest, which turns a failure into an empty string.
 */
#include "platform/base/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace plat::crypto {
namespace {

std::string HexDigest(const EVP_MD* md, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest sets len to the real size, 20 bytes for SHA-1 and 16 for MD5, so only that part of
  // the buffer becomes hex.
  if (md == nullptr || EVP_Digest(data.data(), data.size(), digest, &len, md, nullptr) != 1)
    return {};
  return LowerHex(std::string_view(reinterpret_cast<const char*>(digest), len));
}

}  // namespace

bool RandomBytes(void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    // RAND_bytes counts in int, so a larger request is filled in pieces; n == 0 succeeds without a
    // call.
    const int chunk = n > INT_MAX ? INT_MAX : static_cast<int>(n);
    if (RAND_bytes(p, chunk) != 1) return false;
    p += chunk;
    n -= static_cast<std::size_t>(chunk);
  }
  return true;
}

std::string Sha1Hex(std::string_view data) { return HexDigest(EVP_sha1(), data); }

std::string Md5Hex(std::string_view data) { return HexDigest(EVP_md5(), data); }

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void Cleanse(void* p, std::size_t n) {
  if (p != nullptr && n > 0) OPENSSL_cleanse(p, n);
}

}  // namespace plat::crypto

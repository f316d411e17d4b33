// The cryptography of crypto.h on bcrypt.
#include <climits>

#include "platform/base/crypto.h"
#include "platform/base/wintypes.h"
// bcrypt.h needs the system's types first.
// clang-format off
#include <bcrypt.h>
// clang-format on

namespace plat::crypto {
namespace {

// Success and informational codes are zero or positive; warnings and errors have the top bit set
// and so are negative.
bool Ok(NTSTATUS s) { return s >= 0; }

// Opens the provider, asks it for the digest length, hashes data and formats the result. out stays
// empty unless each step succeeds, and a handle that was opened is closed on the failure paths
// too.
std::string HexDigest(LPCWSTR algorithm, std::string_view data) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!Ok(BCryptOpenAlgorithmProvider(&alg, algorithm, nullptr, 0))) return {};
  std::string out;
  DWORD size = 0, got = 0;
  BCRYPT_HASH_HANDLE hash = nullptr;
  unsigned char digest[64];
  // The length must fit the 64-byte buffer before BCryptFinishHash writes size bytes there; SHA-1
  // needs 20 and MD5 16.
  if (Ok(BCryptGetProperty(alg, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&size), sizeof size,
                           &got, 0)) &&
      size <= sizeof digest && Ok(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0))) {
    bool ok = true;
    std::string_view rest = data;
    // Empty data skips the loop and still gets the digest of the empty message.
    while (ok && !rest.empty()) {
      const ULONG chunk = rest.size() > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(rest.size());
      ok = Ok(
          BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(rest.data())), chunk, 0));
      rest.remove_prefix(chunk);
    }
    if (ok && Ok(BCryptFinishHash(hash, digest, size, 0)))
      out = LowerHex(std::string_view(reinterpret_cast<const char*>(digest), size));
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(alg, 0);
  return out;
}

}  // namespace

bool RandomBytes(void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ULONG chunk = n > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(n);
    // With BCRYPT_USE_SYSTEM_PREFERRED_RNG the algorithm handle has to be null.
    if (!Ok(BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    p += chunk;
    n -= chunk;
  }
  return true;
}

std::string Sha1Hex(std::string_view data) { return HexDigest(BCRYPT_SHA1_ALGORITHM, data); }

std::string Md5Hex(std::string_view data) { return HexDigest(BCRYPT_MD5_ALGORITHM, data); }

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // volatile makes each read and write of diff happen, so the compiler cannot end the loop at the
  // first difference.
  volatile unsigned char diff = 0;
  // A differing bit stays set: 't' ^ 'T' is 0x20, and later equal bytes cannot clear it.
  for (std::size_t i = 0; i < a.size(); ++i) diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void Cleanse(void* p, std::size_t n) {
  if (p != nullptr && n > 0) SecureZeroMemory(p, n);
}

}  // namespace plat::crypto

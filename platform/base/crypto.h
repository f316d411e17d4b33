// Random bytes, message digests and comparisons for secrets, on the system's
// own cryptography: OpenSSL's libcrypto here, bcrypt on Windows.
//
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat::crypto {

// Fills out with n bytes of the system's cryptographic generator. False
// (and out unspecified) when it fails. The caller asks the fault seam
// (plat::env::Call::kRandom) itself.
bool RandomBytes(void* out, std::size_t n);

// The bytes as lower-case hex, two digits a byte.
inline std::string LowerHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Lower-case hex digests of data; "" when the digest cannot be made.
std::string Sha1Hex(std::string_view data);
std::string Md5Hex(std::string_view data);

// True when a and b hold the same bytes, in a time that depends on their
// lengths only (lengths are not secret).
bool ConstantTimeEqual(std::string_view a, std::string_view b);

// Overwrites n bytes at p with zeros in a way the compiler keeps.
void Cleanse(void* p, std::size_t n);

}  // namespace plat::crypto

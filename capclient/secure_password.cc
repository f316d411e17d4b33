#include "capclient/secure_password.h"

#include <openssl/evp.h>

namespace drovel {

namespace {

std::string HexDigest(const EVP_MD* md, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, md, nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace

std::string MakeSecurePassword(std::string_view password, std::string_view nonce) {
  std::string text(nonce);
  text += ':';
  text += HexDigest(EVP_sha1(), password);
  return HexDigest(EVP_md5(), text);
}

}  // namespace drovel

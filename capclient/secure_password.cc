/*
 * Hashes the password, then hashes that hex text behind the nonce and a colon, so even the inner
 * digest's letter case affects the proof.
 */
#include "capclient/secure_password.h"

#include "platform/base/crypto.h"

namespace drovel {

std::string MakeSecurePassword(std::string_view password, std::string_view nonce) {
  std::string text(nonce);
  text += ':';
  text += plat::crypto::Sha1Hex(password);
  return plat::crypto::Md5Hex(text);
}

}  // namespace drovel

// Digests and signatures of the update files (OpenSSL libcrypto).
//
// The server list is signed with Ed25519 over its exact bytes; the signature
// file holds the 64-byte signature in base64 (standard alphabet, padded) on
// one line. The public key setting is the base64 of the raw 32-byte key.
// Files are named by the SHA-256 of their plain bytes, as 64 lower-case hex
// digits. Private keys are PEM files (PKCS #8, unencrypted), the form
// `openssl genpkey -algorithm ed25519` writes.
//
// Plain functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tidewell {

std::string Base64Encode(std::string_view bytes);
// Standard alphabet with padding; blanks and line ends around it are
// ignored, anything else that is not base64 fails.
std::optional<std::string> Base64Decode(std::string_view text);

// Streams the file; empty when it cannot be read.
std::string Sha256FileHex(const std::string& path);
std::string Sha256Hex(std::string_view bytes);
bool IsSha256Hex(std::string_view text);

// True when signature_b64 is a valid Ed25519 signature of data under the key.
// A key or signature that does not decode to the right size fails.
bool VerifyListSignature(std::string_view public_key_b64, std::string_view data,
                         std::string_view signature_b64);
// 32 bytes of raw public key, base64; empty when the text is no usable key.
bool IsPublicKey(std::string_view public_key_b64);

// Signing side (the release tool).
struct KeyPair {
  std::string private_pem;
  std::string public_b64;
};
std::optional<KeyPair> GenerateKeyPair();
// The public key of a private PEM; empty on failure.
std::string PublicKeyOf(std::string_view private_pem);
// The base64 signature, or empty on failure.
std::string SignList(std::string_view private_pem, std::string_view data);

}  // namespace tidewell

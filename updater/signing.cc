/*
 * Hashes and signs through OpenSSL's EVP calls, with a base64 codec of its own to carry raw keys
 * and signatures as text. SignList parses the PEM key and encodes the signature;
 * VerifyListSignature goes the other way, from base64 back to a key and 64 bytes. Failure is told
 * by an empty string, nullopt or false, never by an exception of OpenSSL's. Its objects are held
 * by unique_ptr, so every early return frees them. Nothing is kept between calls.
 */
#include "updater/signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/base/crypto.h"

namespace tidewell {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// A character's position is its 6-bit value: the encoder indexes the table, the decoder searches
// it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Null unless the text decodes to exactly 32 bytes. IsPublicKey and VerifyListSignature both come
// through here, so they accept the same keys.
Key PublicKey(std::string_view b64) {
  auto raw = Base64Decode(b64);
  if (!raw || raw->size() != 32) return nullptr;
  return Key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw->data()), raw->size()));
}

// The BIO reads the PEM text in place, without a copy; the key is parsed before the function
// returns, so the caller's view need only last for the call.
Key PrivateKey(std::string_view pem) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  // PEM can hold other kinds of key, such as RSA. They are refused here because the callers' fixed
  // buffers of 32 and 64 bytes fit Ed25519 only.
  if (key && EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

std::string RawPublicB64(EVP_PKEY* key) {
  unsigned char raw[32];
  size_t len = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key, raw, &len) != 1 || len != 32) return "";
  return Base64Encode(std::string_view(reinterpret_cast<char*>(raw), len));
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for input shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    // "foo" is 0x666F6F, which splits into 25, 38, 61 and 47: "Zm9v".
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[v >> s & 63];
  }
  // One byte left over fills two digits, the low four bits of the second being zero: "f" gives
  // "Zg==".
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned v =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += '=';
  }
  return out;
}

// Empty or all-blank text decodes to an empty string, not to nullopt, so callers that need a
// certain size must check it themselves.
std::optional<std::string> Base64Decode(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    unsigned v = 0;
    int pad = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      unsigned d = 0;
      // '=' counts as padding only in the last two places of the last group; anywhere else it
      // falls to the table search and fails.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++pad;
      } else {
        // A digit after padding, as in "Zm=v", is refused.
        if (pad != 0) return std::nullopt;
        const char* p = std::char_traits<char>::find(kAlphabet, 64, c);
        if (p == nullptr || c == '\0') return std::nullopt;
        d = static_cast<unsigned>(p - kAlphabet);
      }
      v = v << 6 | d;
    }
    // Padding went in as zero bits and must not come out as bytes: "Zg==" gives v = 0x660000 with
    // pad 2, so only 0x66 is written.
    out += static_cast<char>(v >> 16 & 255);
    if (pad < 2) out += static_cast<char>(v >> 8 & 255);
    if (pad < 1) out += static_cast<char>(v & 255);
  }
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1) return "";
  return plat::crypto::LowerHex(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::string Sha256FileHex(const std::string& path) {
  std::unique_ptr<std::FILE, FileClose> f(std::fopen(path.c_str(), "rbe"));
  MdCtx ctx(EVP_MD_CTX_new());
  if (!f || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return "";
  std::vector<char> buf(64 * 1024);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0) {
    if (EVP_DigestUpdate(ctx.get(), buf.data(), n) != 1) return "";
  }
  // fread returns 0 at the end and on an error alike. Without this check a file read halfway would
  // get a digest that looks valid.
  if (std::ferror(f.get())) return "";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return "";
  return plat::crypto::LowerHex(std::string_view(reinterpret_cast<const char*>(md), len));
}

// Upper case is refused, so a digest has one spelling and can be compared with the output of
// Sha256Hex as plain text.
bool IsSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool IsPublicKey(std::string_view public_key_b64) { return PublicKey(public_key_b64) != nullptr; }

bool VerifyListSignature(std::string_view public_key_b64, std::string_view data,
                         std::string_view signature_b64) {
  Key key = PublicKey(public_key_b64);
  auto sig = Base64Decode(signature_b64);
  if (!key || !sig || sig->size() != 64) return false;
  MdCtx ctx(EVP_MD_CTX_new());
  // No digest is named because Ed25519 does its own hashing. It also takes the message in one
  // call, so the whole list must be in memory.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  // Only 1 means a match; a mismatch gives 0 and other errors may give a negative value, which
  // would pass as true.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->data()),
                          sig->size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

std::optional<KeyPair> GenerateKeyPair() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) return std::nullopt;
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return std::nullopt;
  }
  char* data = nullptr;
  // data points into the BIO's own buffer, so the text is copied into the pair while bio still
  // lives.
  long len = BIO_get_mem_data(bio.get(), &data);
  KeyPair pair{std::string(data, static_cast<size_t>(len)), RawPublicB64(key.get())};
  if (pair.public_b64.empty()) return std::nullopt;
  return pair;
}

std::string PublicKeyOf(std::string_view private_pem) {
  Key key = PrivateKey(private_pem);
  return key ? RawPublicB64(key.get()) : "";
}

std::string SignList(std::string_view private_pem, std::string_view data) {
  Key key = PrivateKey(private_pem);
  MdCtx ctx(EVP_MD_CTX_new());
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return "";
  }
  unsigned char sig[64];
  size_t len = sizeof sig;
  if (EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) != 1) {
    return "";
  }
  return Base64Encode(std::string_view(reinterpret_cast<char*>(sig), len));
}

}  // namespace tidewell

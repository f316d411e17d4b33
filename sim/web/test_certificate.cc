/*
 * Makes a self-signed authority and a server certificate signed with the authority's key, and
 * writes them as PEM files. MakeTestCertificate drives it: MakeCert runs once for the authority
 * and once for the server, because the second run needs the first certificate as issuer. OpenSSL
 * objects and files sit in Owned pointers, so each early return on failure releases what was made
 * so far.
 */
#include "sim/web/test_certificate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace sim {
namespace {

// One deleter for all the handle types; the overload is chosen by pointer type. unique_ptr does
// not call it for null, which fclose would not accept.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(FILE* p) const { std::fclose(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

constexpr long kValidDays = 30;

// The value uses OpenSSL's configuration syntax, in which commas separate items. X509_add_ext
// stores a copy, so ext is still freed here; -1 appends it.
bool AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
  Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str()));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// A certificate for subject_key named cn; self-signed when issuer is null.
Owned<X509> MakeCert(EVP_PKEY* subject_key, const std::string& cn, X509* issuer,
                     EVP_PKEY* issuer_key, const std::string& san) {
  Owned<X509> cert(X509_new());
  Owned<BIGNUM> serial(BN_new());
  if (!cert || !serial) return nullptr;
  // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
  if (X509_set_version(cert.get(), 2) != 1) return nullptr;
  // A random serial keeps certificates apart although every authority made here has the same name.
  // With 63 bits the number is positive and fits in eight bytes.
  if (BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr) {
    return nullptr;
  }
  // Both times are offsets in seconds from now. The start lies in the past so that a slightly slow
  // clock still accepts the certificate.
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidDays * 86400) == nullptr) {
    return nullptr;
  }
  if (X509_set_pubkey(cert.get(), subject_key) != 1) return nullptr;
  // This points into the certificate: the entries added below change it directly, and it must not
  // be freed.
  X509_NAME* name = X509_get_subject_name(cert.get());
  auto uc = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.c_str()); };
  // OpenSSL limits a common name to 64 characters, so a longer host name fails here.
  if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, uc("zav test peers"), -1, -1, 0) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, uc(cn), -1, -1, 0) != 1) {
    return nullptr;
  }
  // The name is copied, so a self-signed certificate must have its subject complete before this
  // line.
  if (X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) != 1) {
    return nullptr;
  }

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context supplies the keys behind the "hash" and "keyid" values below, so the public key
  // must already be set. For the authority, issuer and subject are the same certificate.
  X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  bool ok = true;
  if (issuer == nullptr) {
    ok = ok && AddExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
    ok = ok && AddExtension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server's authority key identifier is copied from this one; with "keyid:always" it would
    // fail if the issuer had none.
    ok = ok && AddExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
  } else {
    ok = ok && AddExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
    ok = ok && AddExtension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature");
    ok = ok && AddExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
    ok = ok && AddExtension(cert.get(), &ctx, NID_subject_alt_name, san);
    ok = ok && AddExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
    ok = ok && AddExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
  }
  if (!ok) return nullptr;
  // Signing comes last because the signature covers everything set above. X509_sign returns the
  // signature's length, so failure is 0 and success is not 1.
  if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) return nullptr;
  return cert;
}

// Truncates an existing file but refuses a path whose last part is a symbolic link. Once fdopen
// succeeds, the FILE owns the descriptor; if it fails, the descriptor must be closed by hand.
Owned<FILE> OpenForWrite(const std::string& path, int mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) close(fd);
  return Owned<FILE>(f);
}

bool WriteCert(const std::string& path, X509* cert) {
  Owned<FILE> f = OpenForWrite(path, 0644);
  // The deleter discards fclose's result, so a write error such as a full disk has to show up in
  // this flush.
  return f && PEM_write_X509(f.get(), cert) == 1 && std::fflush(f.get()) == 0;
}

bool WriteKey(const std::string& path, EVP_PKEY* key) {
  Owned<FILE> f = OpenForWrite(path, 0600);
  // No cipher and no passphrase: the key is stored unencrypted, so that a server can load it
  // unattended.
  return f && PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
         std::fflush(f.get()) == 0;
}

bool IsAddress(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

std::optional<TestCertificate> MakeTestCertificate(const std::string& dir,
                                                   const std::string& hostAddress) {
  // A comma would end the subjectAltName entry and start another: "a,DNS:b" would name two hosts.
  if (hostAddress.empty() || hostAddress.find_first_of(",\r\n") != std::string::npos) {
    return std::nullopt;
  }
  Owned<EVP_PKEY> ca_key(EVP_EC_gen("P-256"));
  Owned<EVP_PKEY> server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) return std::nullopt;
  // With a null issuer the authority signs itself with its own key. That key is never written out,
  // so nothing more can be signed by this authority after the call returns.
  Owned<X509> ca = MakeCert(ca_key.get(), "zav test authority", nullptr, ca_key.get(), "");
  if (!ca) return std::nullopt;
  const std::string san = (IsAddress(hostAddress) ? "IP:" : "DNS:") + hostAddress;
  Owned<X509> server = MakeCert(server_key.get(), hostAddress, ca.get(), ca_key.get(), san);
  if (!server) return std::nullopt;

  TestCertificate files{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
  if (!WriteCert(files.ca_file, ca.get()) || !WriteCert(files.cert_file, server.get()) ||
      !WriteKey(files.key_file, server_key.get())) {
    return std::nullopt;
  }
  return files;
}

}  // namespace sim

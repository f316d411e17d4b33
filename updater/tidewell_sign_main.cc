// tidewell-sign: the release step of the updater. Makes a signing key pair,
// writes the server list of a release folder and signs it.
#include <cstdio>
#include <string>

#include "platform/base/folders.h"
#include "platform/base/version.h"
#include "updater/release_list.h"
#include "updater/signing.h"

namespace {

void Usage(std::FILE* out) {
  std::fprintf(
      out,
      "usage: tidewell-sign keygen PRIVATE_KEY_FILE\n"
      "       tidewell-sign public-key PRIVATE_KEY_FILE\n"
      "       tidewell-sign release RELEASE_DIR PRIVATE_KEY_FILE [--serial N] [--valid-days D]\n"
      "       tidewell-sign verify RELEASE_DIR PUBLIC_KEY\n"
      "keygen      writes a new Ed25519 private key (PEM, mode 0600; an existing file\n"
      "            is not overwritten) and prints the public key for Tidewell.ini\n"
      "            [Update] PublicKey\n"
      "public-key  prints the public key of a private key file\n"
      "release     writes RELEASE_DIR/VersionInfo.Ini (files at the top: Excute,\n"
      "            files in Config/: Config; ModDateTime and FileSize from the files;\n"
      "            SHA256) and its signature RELEASE_DIR/VersionInfo.Ini.sig; the list\n"
      "            starts with [Release] Serial (default: one more than the list\n"
      "            already in RELEASE_DIR, else 1) and Expires (UTC; default: 30\n"
      "            days from now), which Tidewell checks against rollback\n"
      "verify      checks the list's signature against a public key (base64)\n");
  std::fputs(plat::FileLookupHelp(), out);
}

// Reports a failure itself, so callers only return 1. The text in pem is not checked here to be a
// key.
bool ReadKey(const std::string& path, std::string& pem) {
  if (plat::ReadFile(path, pem)) return true;
  std::fprintf(stderr, "tidewell-sign: cannot read %s\n", path.c_str());
  return false;
}

// Decimal digits only, at most 19 of them.
bool ParseCount(const std::string& text, unsigned long long& n) {
  // Nineteen digits is the longest text that cannot overflow: 9999999999999999999 is below the
  // 64-bit limit of 18446744073709551615, while some 20-digit numbers are above it and would make
  // stoull throw. The digit check also keeps out "-1", which stoull would wrap to a huge value. On
  // false, n is left as it was.
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  n = std::stoull(text);
  return true;
}

}  // namespace

// Each command is matched together with its argument count, so a known command with a wrong count
// falls through to the usage text and status 1. Status 2 is kept for a signature that was read and
// does not match.
int main(int argc, char** argv) {
  plat::AnswerVersion(argc, argv, "tidewell-sign");
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "--help" || cmd == "-h") {
    Usage(stdout);
    return 0;
  }
  if (cmd == "keygen" && argc == 3) {
    auto pair = tidewell::GenerateKeyPair();
    // The write below replaces what is at the path, and a private key cannot be recovered from its
    // public half, so a file that opens here ends the command.
    std::FILE* probe = std::fopen(argv[2], "r");
    if (probe != nullptr) {
      std::fclose(probe);
      std::fprintf(stderr, "tidewell-sign: %s exists; not overwritten\n", argv[2]);
      return 1;
    }
    if (!pair || !plat::WriteFileAtomic(argv[2], pair->private_pem, 0600)) {
      std::fprintf(stderr, "tidewell-sign: cannot write %s\n", argv[2]);
      return 1;
    }
    std::printf("%s\n", pair->public_b64.c_str());
    return 0;
  }
  if (cmd == "public-key" && argc == 3) {
    std::string pem;
    if (!ReadKey(argv[2], pem)) return 1;
    const std::string pub = tidewell::PublicKeyOf(pem);
    if (pub.empty()) {
      std::fprintf(stderr, "tidewell-sign: %s is no Ed25519 private key\n", argv[2]);
      return 1;
    }
    std::printf("%s\n", pub.c_str());
    return 0;
  }
  if (cmd == "release" && argc >= 4) {
    tidewell::ReleaseOptions options;
    for (int i = 4; i < argc; ++i) {
      const std::string a = argv[i];
      unsigned long long n = 0;
      // An unknown word, an option without a value and a value that is no count all end in the
      // usage text, before the key is read or the list written.
      if ((a == "--serial" || a == "--valid-days") && i + 1 < argc && ParseCount(argv[i + 1], n)) {
        if (a == "--serial") {
          options.serial = n;
        } else if (n >= 1 && n <= 36500) {
          // The range is checked on the wide value before the cast: 4294967297 is refused here,
          // where narrowing it first would give 1.
          options.valid_days = static_cast<int>(n);
        } else {
          Usage(stderr);
          return 1;
        }
        // Steps over the value just used: with --serial at 4 and its number at 5, the loop goes on
        // at 6.
        ++i;
      } else {
        Usage(stderr);
        return 1;
      }
    }
    std::string pem, error;
    int files = 0;
    if (!ReadKey(argv[3], pem)) return 1;
    if (!tidewell::WriteSignedRelease(argv[2], pem, error, &files, options)) {
      std::fprintf(stderr, "tidewell-sign: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s/%s: %d files, signed\n", argv[2], tidewell::kServerListName, files);
    return 0;
  }
  if (cmd == "verify" && argc == 4) {
    std::string list, sig;
    const std::string dir = argv[2];
    if (!plat::ReadFile(dir + "/" + tidewell::kServerListName, list) ||
        !plat::ReadFile(dir + "/" + tidewell::kSignatureName, sig)) {
      std::fprintf(stderr, "tidewell-sign: the list or its signature is missing in %s\n", argv[2]);
      return 1;
    }
    const bool ok = tidewell::VerifyListSignature(argv[3], list, sig);
    std::printf("%s\n", ok ? "signature good" : "signature BAD");
    // A script can tell a bad signature (2) from files that could not be read (1).
    return ok ? 0 : 2;
  }
  Usage(stderr);
  return 1;
}

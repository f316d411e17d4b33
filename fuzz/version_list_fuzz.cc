// The updater's signed version list from a hostile file server: the
// signature check over arbitrary list bytes and signature texts, and the
// comparison of an arbitrary server list with an arbitrary local one. A
// signature that the key did not make must never pass, a real one over the
// same bytes always; the comparison must refuse every entry whose name is
// not a plain file name and never hand one out for download.
//
// Input: byte 0 and 1 give the length of the signature text, then that many
// bytes, then the server list; the local list is the server list's second
// half.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "updater/file_names.h"
#include "updater/signing.h"
#include "updater/version_list.h"

namespace {

const tidewell::KeyPair& Keys() {
  static const tidewell::KeyPair keys = [] {
    auto k = tidewell::GenerateKeyPair();
    if (!k) std::abort();
    return *k;
  }();
  return keys;
}

const std::string& Folder() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/version_list_fuzz_XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    return std::string(tmpl);
  }();
  return dir;
}

void Write(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t sigLen = std::min<std::size_t>((data[0] << 8 | data[1]) % 256, size - 2);
  const std::string_view in(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string_view signature = in.substr(0, sigLen);
  const std::string_view list = in.substr(sigLen);

  const tidewell::KeyPair& keys = Keys();
  const std::string real = tidewell::SignList(keys.private_pem, list);
  if (real.empty() || !tidewell::VerifyListSignature(keys.public_b64, list, real)) std::abort();
  if (signature != real && tidewell::Base64Decode(signature) != tidewell::Base64Decode(real) &&
      tidewell::VerifyListSignature(keys.public_b64, list, signature))
    std::abort();
  // The signature text as a key, and the list's bytes as one, are no keys.
  (void)tidewell::VerifyListSignature(signature, list, real);
  (void)tidewell::IsPublicKey(signature);
  if (auto decoded = tidewell::Base64Decode(signature))
    if (tidewell::Base64Decode(tidewell::Base64Encode(*decoded)) != decoded) std::abort();

  const std::string server = Folder() + "/VersionInfo.Ini";
  const std::string local = Folder() + "/Local.Ini";
  Write(server, list);
  Write(local, list.substr(list.size() / 2));
  for (bool verified : {false, true}) {
    const tidewell::Comparison c =
        tidewell::CompareVersions(server, local, Folder(), {"Tidewell"}, verified);
    for (const tidewell::ServerEntry& e : c.downloads) {
      if (!tidewell::IsSafeFileName(e.FileName) || e.FileName == "Tidewell") std::abort();
      if (verified && !tidewell::IsSha256Hex(e.Sha256)) std::abort();
      (void)tidewell::InstalledPath(Folder(), e.Directory, e.FileName);
    }
  }
  return 0;
}

// zavwav: converts a raw voice file into a PCM WAV file the way the component
// saves voice-box messages and previews. Run with --help.
#include <cstdio>
#include <cstring>
#include <string>

#include "features/voice_errors.h"
#include "features/voice_file.h"
#include "features/wav.h"
#include "platform/base/folders.h"
#include "platform/base/version.h"

namespace {

constexpr char kHelp[] =
    "usage: zavwav [--codec adpcm|ulaw|alaw] [--rate HZ] [--bits 16|8] IN OUT\n"
    "\n"
    "Converts the raw telephone audio file IN into a mono PCM WAV file OUT\n"
    "(written beside OUT and renamed over it, so an older OUT stays whole when\n"
    "the conversion fails).\n"
    "\n"
    "  --codec C   adpcm: Dialogic (OKI) 4-bit ADPCM, two samples per byte,\n"
    "              high nibble first (the voice box's files; the default);\n"
    "              ulaw / alaw: ITU-T G.711, one sample per byte. 1, 2 and 3\n"
    "              name the same codecs.\n"
    "  --rate HZ   samples per second written into the header (default 8000)\n"
    "  --bits B    16: signed 16-bit samples (default); 8: unsigned 8-bit\n"
    "  --help      this text\n"
    "\n"
    "Exit status: 0 converted, 1 usage error, 2 conversion failed (the reason\n"
    "is printed: the source cannot be read, or OUT cannot be written).\n";

// Matching is case-sensitive and covers the whole word. 0 stands for no codec, which lets main
// refuse an unknown name and a missing value with one test.
int CodecOf(const std::string& name) {
  if (name == "adpcm" || name == "1") return vonaril::kAdpcm;
  if (name == "ulaw" || name == "mulaw" || name == "2") return vonaril::kMulaw;
  if (name == "alaw" || name == "3") return vonaril::kAlaw;
  return 0;
}

// Returns the usage exit status, so main can print the reason and leave in one statement.
int Usage(const char* why) {
  std::fprintf(stderr, "zavwav: %s\n%s", why, kHelp);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  plat::AnswerVersion(argc, argv, "zavwav");
  int codec = vonaril::kAdpcm, rate = 8000, bits = 16;
  const char* files[2] = {nullptr, nullptr};
  int nfiles = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advancing i here makes the loop skip the word that was taken. The word is taken whatever it
    // looks like: in --rate --bits 8, the rate becomes "--bits", which reads as 0 and is refused.
    // Null means the option was the last word.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      std::fputs(plat::FileLookupHelp(), stdout);
      return 0;
    } else if (a == "--codec") {
      const char* v = value();
      codec = v ? CodecOf(v) : 0;
      if (codec == 0) return Usage("unknown codec");
    } else if (a == "--rate") {
      const char* v = value();
      rate = v ? std::atoi(v) : 0;
      // atoi yields 0 for text without leading digits, so a missing value, a word such as fast,
      // zero and a negative rate are refused together.
      if (rate <= 0) return Usage("bad rate");
    } else if (a == "--bits") {
      const char* v = value();
      bits = v ? std::atoi(v) : 0;
      if (bits != 8 && bits != 16) return Usage("bits must be 8 or 16");
    } else if (!a.empty() && a[0] == '-') {
      // The joined string is a temporary that lives until the full expression ends, so its pointer
      // holds while Usage prints it.
      return Usage(("unknown option " + a).c_str());
    } else if (nfiles < 2) {
      files[nfiles++] = argv[i];
    } else {
      return Usage("too many files");
    }
  }
  if (nfiles != 2) return Usage("IN and OUT are needed");
  int detail = 0;
  // The converter takes bytes per sample: 16 bits become 2, 8 bits become 1. detail carries the
  // reason out and is read only on failure.
  if (vonaril::ConvertToWav(codec, rate, bits / 8, files[0], files[1], detail) != 0) {
    std::fprintf(stderr, "zavwav: %s (%d)\n",
                 detail == vonaril::kConvertNoSource ? "cannot read the source"
                                                     : "cannot write the WAV file",
                 detail);
    return 2;
  }
  return 0;
}

// WAV conversion: a 10 MB mu-law file and a 10 MB Dialogic ADPCM file made
// into 16-bit WAV files by ConvertToWav, against sox converting the same file
// in the same folder (its start-up included), round by round.
//   wav_convert_mulaw, wav_convert_adpcm  our time / sox's time
// Both write into a scratch folder under $TMPDIR (or /tmp); each side checks
// the size of the file it wrote.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "features/voice_file.h"
#include "features/wav.h"
#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"

extern char** environ;

namespace vonaril {
namespace {

using zavbench::Check;
constexpr std::size_t kSourceBytes = 10u << 20;

// Speech-like bytes: random steps of a slow walk.
std::string SourceBytes() {
  std::string d(kSourceBytes, '\0');
  std::mt19937 gen(7);
  unsigned v = 128;
  for (char& c : d) {
    v = (v + gen() % 9 - 4) & 0xFF;
    c = static_cast<char>(v);
  }
  return d;
}

bool RunSox(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // sox's warnings (it finds "state errors" in any ADPCM stream it did not
  // write itself) are not the benchmark's output.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "sox", &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::uintmax_t SizeOf(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

void Convert(const plat::ScratchDir& dir, const char* name, int codec, const char* file,
             const char* soxType) {
  const std::string in = dir / file, ours = dir / "ours.wav", theirs = dir / "sox.wav";
  const std::uintmax_t wavBytes = kWavHeaderSize + SampleCount(codec, kSourceBytes) * 2;
  zavbench::Compare(
      name, "0.5",
      [&] {
        Check(RunSox({"sox", "-t", soxType, "-r", "8000", "-c", "1", in, "-b", "16", theirs}),
              "sox failed (is it installed? scripts/deps.sh)");
        Check(SizeOf(theirs) >= wavBytes, "sox wrote a short file");
      },
      [&] {
        int detail = 0;
        Check(ConvertToWav(codec, 8000, 2, in, ours, detail) == 0, "conversion failed");
        Check(SizeOf(ours) == wavBytes, "conversion wrote a wrong size");
      });
}

}  // namespace
}  // namespace vonaril

int main() {
  plat::ScratchDir dir;
  const std::string data = vonaril::SourceBytes();
  plat::WriteFileAtomic(dir / "in.ul", data);
  plat::WriteFileAtomic(dir / "in.vox", data);
  vonaril::Convert(dir, "wav_convert_mulaw", vonaril::kMulaw, "in.ul", "ul");
  vonaril::Convert(dir, "wav_convert_adpcm", vonaril::kAdpcm, "in.vox", "vox");
}

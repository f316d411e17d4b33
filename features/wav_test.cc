/*
 * Checks the telephone codecs and the WAV output built on them against expectations that do not
 * come from the decoders under test. G.711 is compared with formulas written out here and then,
 * through a whole file conversion, with sox. ADPCM carries state from one code to the next, so its
 * tests cover known first samples, the limits of that state, and block decoding against decoding
 * one nibble at a time. The header test reads fields back at their byte offsets.
 */
#include "features/wav.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "features/voice_file.h"
#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"

namespace vonaril {
namespace {

// G.711 as the recommendation defines it: sign, 3-bit segment, 4-bit step.
// mu-law (after inverting every bit): ((2 * step + 33) << segment) - 33 in
// 14-bit units; A-law (after inverting the even bits): 2 * step + 1 in the
// first segment, (2 * step + 33) << (segment - 1) above it, in 13-bit units.
int ItuMulaw(int byte) {
  const int u = ~byte & 0xFF;
  const int segment = (u >> 4) & 7, step = u & 15;
  // The factor 4 lifts 14-bit units to 16 bits. Byte 0x00 inverts to 0xFF: segment 7, step 15, so
  // ((63 << 7) - 33) * 4 = 32124, negative because the sign bit is set.
  const int magnitude = (((2 * step + 33) << segment) - 33) * 4;
  return (u & 0x80) ? -magnitude : magnitude;
}

int ItuAlaw(int byte) {
  const int a = byte ^ 0x55;
  const int segment = (a >> 4) & 7, step = a & 15;
  const int magnitude = (segment == 0 ? 2 * step + 1 : (2 * step + 33) << (segment - 1)) * 8;
  // The sign bit reads opposite to mu-law: set means positive. 0xAA becomes 0xFF, giving (63 << 6)
  // * 8 = 32256; 0x55 becomes 0, giving -8, so A-law has no zero.
  return (a & 0x80) ? magnitude : -magnitude;
}

TEST(G711, EveryByteExpandsAsTheRecommendationDefines) {
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(ItuMulaw(b), MulawToLinear(static_cast<std::uint8_t>(b))) << "mu-law " << b;
    EXPECT_EQ(ItuAlaw(b), AlawToLinear(static_cast<std::uint8_t>(b))) << "A-law " << b;
  }
  // The ends of both scales.
  EXPECT_EQ(-32124, MulawToLinear(0x00));
  EXPECT_EQ(0, MulawToLinear(0xFF));
  EXPECT_EQ(32256, AlawToLinear(0xAA));
  EXPECT_EQ(-8, AlawToLinear(0x55));
}

TEST(Adpcm, TheFirstByteDecodesAsTheDialogicDecoderDoes) {
  AdpcmDecoder d;
  EXPECT_EQ(30, d.Decode(7));
  EXPECT_EQ(9, d.stepIndex());  // step 34
  // The same code now adds 34 + 17 + 8 + 4 = 63, since the step has grown: 30 + 63 = 93.
  EXPECT_EQ(93, d.Decode(7));
  std::uint8_t out[4];
  AdpcmDecoder fresh;
  const std::uint8_t in[] = {0x77};
  // Needs a decoder with no history, as d has already moved on. One byte gives two 16-bit samples,
  // low byte first, each the 12-bit value times 16: 30 becomes 480 and 93 becomes 1488.
  ASSERT_EQ(4u, DecodeBlock(kAdpcm, 2, in, fresh, out));
  EXPECT_EQ(480, static_cast<std::int16_t>(out[0] | out[1] << 8));
  EXPECT_EQ(1488, static_cast<std::int16_t>(out[2] | out[3] << 8));
}

TEST(Adpcm, PredictorAndStepStayInTheirRanges) {
  AdpcmDecoder up, down;
  for (int i = 0; i < 200; ++i) {
    up.Decode(7);
    // 15 is code 7 with the sign bit (8) set, the largest step down.
    down.Decode(15);
  }
  EXPECT_EQ(2047, up.predictor());
  EXPECT_EQ(49, up.stepIndex());
  EXPECT_EQ(-2048, down.predictor());
  // Code 0 lowers the step index, and 200 rounds are far more than the way from 49 down to 1
  // needs.
  for (int i = 0; i < 200; ++i) up.Decode(0);
  EXPECT_EQ(1, up.stepIndex());
  // 8-bit output of the 12-bit predictor: /16, clamped, biased by 128.
  EXPECT_EQ(255, AdpcmTo8(2047));
  EXPECT_EQ(0, AdpcmTo8(-2048));
  EXPECT_EQ(128, AdpcmTo8(15));
}

TEST(Adpcm, BlocksDecodeAsNibbleByNibbleAcrossBlockEnds) {
  std::vector<std::uint8_t> in(3000);
  unsigned x = 12345;
  // Unsigned arithmetic wraps, so the fixed seed gives the same bytes on every run.
  for (std::uint8_t& b : in) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
  for (int bytes : {2, 1}) {
    std::vector<std::uint8_t> want;
    AdpcmDecoder one;
    for (std::uint8_t b : in) {
      // The high nibble is the earlier sample; swapping the two would change every later predictor
      // value too.
      for (int n : {b >> 4, b & 15}) {
        const int p = one.Decode(n);
        if (bytes == 2) {
          const auto s = static_cast<std::uint16_t>(AdpcmTo16(p));
          want.push_back(static_cast<std::uint8_t>(s & 0xFF));
          want.push_back(static_cast<std::uint8_t>(s >> 8));
        } else {
          want.push_back(AdpcmTo8(p));
        }
      }
    }
    std::vector<std::uint8_t> got(in.size() * 2 * static_cast<std::size_t>(bytes));
    // One decoder serves all the calls (four of 700 bytes, one of 200), so state lost at a block
    // end would show as a mismatch.
    AdpcmDecoder blocks;
    std::size_t at = 0;
    for (std::size_t from = 0; from < in.size(); from += 700) {  // uneven blocks
      const std::size_t n = std::min<std::size_t>(700, in.size() - from);
      at += DecodeBlock(kAdpcm, bytes, {in.data() + from, n}, blocks, got.data() + at);
    }
    EXPECT_EQ(got.size(), at);
    EXPECT_TRUE(want == got) << bytes << "-byte samples";
  }
}

TEST(WavHeader, FieldsOfA16BitAndAn8BitFile) {
  const std::string h16 = WavHeader(2000, 8000, 2);
  ASSERT_EQ(44u, h16.size());
  auto u32 = [](const std::string& h, int at) {
    std::uint32_t v = 0;
    std::memcpy(&v, h.data() + at, 4);
    return v;
  };
  auto u16 = [](const std::string& h, int at) {
    std::uint16_t v = 0;
    std::memcpy(&v, h.data() + at, 2);
    return v;
  };
  EXPECT_EQ("RIFF", h16.substr(0, 4));
  // The RIFF size leaves out its own 8 bytes: 44 - 8 + 2000 samples * 2 bytes = 4036.
  EXPECT_EQ(4036u, u32(h16, 4));
  EXPECT_EQ("WAVEfmt ", h16.substr(8, 8));
  EXPECT_EQ(16u, u32(h16, 16));
  EXPECT_EQ(1, u16(h16, 20));
  EXPECT_EQ(1, u16(h16, 22));
  EXPECT_EQ(8000u, u32(h16, 24));
  EXPECT_EQ(16000u, u32(h16, 28));
  EXPECT_EQ(2, u16(h16, 32));
  EXPECT_EQ(16, u16(h16, 34));
  EXPECT_EQ("data", h16.substr(36, 4));
  EXPECT_EQ(4000u, u32(h16, 40));
  const std::string h8 = WavHeader(1000, 8000, 1);
  EXPECT_EQ(1036u, u32(h8, 4));
  EXPECT_EQ(8000u, u32(h8, 28));
  EXPECT_EQ(8, u16(h8, 34));
}

// sox, an independent decoder, converts the same raw file: the samples must
// be the same.
class AgainstSox : public ::testing::Test {
 protected:
  static int Run(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      // Reached only when execvp fails. _exit keeps the child from running the test process's exit
      // handlers or flushing its copied output buffers.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string DataChunk(const std::string& wav) {
    // Searches for the tag because a header from sox need not be 44 bytes long; the 8 skipped
    // bytes are the tag and its size.
    const std::size_t at = wav.find("data");
    return at == std::string::npos ? "" : wav.substr(at + 8);
  }
  plat::ScratchDir scratch_;
};

TEST_F(AgainstSox, G711DecodesToTheSameSamples) {
  // Every byte value, several times, in a changing order.
  std::string raw;
  // 37 is odd, so each run of 256 holds every byte value once, and i / 256 shifts the order by one
  // from run to run.
  for (int i = 0; i < 4096; ++i) raw.push_back(static_cast<char>((i * 37 + i / 256) & 0xFF));
  const struct {
    int codec;
    const char* type;
  } cases[] = {{kMulaw, "ul"}, {kAlaw, "al"}};
  for (const auto& c : cases) {
    const std::string in = scratch_ / (std::string("in.") + c.type);
    const std::string ours = scratch_ / "ours.wav", theirs = scratch_ / "sox.wav";
    ASSERT_TRUE(plat::WriteFileAtomic(in, raw));
    int detail = 1;
    ASSERT_EQ(0, ConvertToWav(c.codec, 8000, 2, in, ours, detail));
    // Raw input has no header, so type, rate and channel count must be given here.
    ASSERT_EQ(0, Run({"sox", "-t", c.type, "-r", "8000", "-c", "1", in, "-b", "16", theirs}))
        << "sox must be installed (scripts/deps.sh)";
    std::string a, b;
    ASSERT_TRUE(plat::ReadFile(ours, a));
    ASSERT_TRUE(plat::ReadFile(theirs, b));
    // Checked first so that two empty chunks cannot pass as equal.
    ASSERT_EQ(raw.size() * 2, DataChunk(b).size()) << c.type;
    EXPECT_TRUE(DataChunk(a) == DataChunk(b)) << c.type << ": samples differ from sox";
  }
}

}  // namespace
}  // namespace vonaril

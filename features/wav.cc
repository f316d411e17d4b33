/*
 * Expands telephone audio bytes into PCM samples through tables built at compile time, and writes
 * the WAV header that precedes them. DecodeBlock picks the path by codec: the two G.711 codecs
 * share a lookup loop without state, while ADPCM adds a signed difference to a running predictor
 * and moves a step index with each nibble. Blocks of one ADPCM stream must therefore be decoded in
 * order with the same AdpcmDecoder.
 */
#include "features/wav.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace vonaril {
namespace {

// Dialogic step sizes for step indexes 1..49 (index 0 is never used).
constexpr int kSteps[50] = {0,   16,  17,  19,  21,  23,  25,   28,   31,   34,   37,  41,  45,
                            50,  55,  60,  66,  73,  80,  88,   97,   107,  118,  130, 143, 157,
                            173, 190, 209, 230, 253, 279, 307,  337,  371,  408,  449, 494, 544,
                            598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
// Indexed by the low three bits of a nibble: magnitudes 0 to 3 shrink the next step, 4 to 7
// enlarge it.
constexpr int kIndexMove[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

struct AdpcmStep {
  std::int16_t diff;   // signed: bit 3 of the nibble subtracts
  std::uint16_t next;  // the row of the step index after this nibble (index * 16)
};

// Every (step index, nibble) pair resolved once, in rows of 16 by step index:
// the decoder's inner loop is one lookup, one add and one clamp per sample,
// and the next lookup's row comes straight out of this one.
constexpr auto kAdpcmTable = [] {
  std::array<AdpcmStep, 50 * 16> t{};
  for (int index = 1; index <= 49; ++index) {
    const int step = kSteps[index];
    for (int n = 0; n < 16; ++n) {
      // The step / 8 term applies to every nibble, so even magnitude 0 moves the predictor. Each
      // division truncates on its own: with step 16, nibble 7 gives 2 + 16 + 8 + 4 = 30 and nibble
      // 15 gives -30.
      int diff = step / 8;
      if (n & 4) diff += step;
      if (n & 2) diff += step / 2;
      if (n & 1) diff += step / 4;
      if (n & 8) diff = -diff;
      // The clamp keeps lookups within rows 1 to 49; from index 1, nibble 7 leads to index 9,
      // stored as row 144.
      const int next = std::clamp(index + kIndexMove[n & 7], 1, 49);
      t[static_cast<std::size_t>(index * 16 + n)] = {static_cast<std::int16_t>(diff),
                                                     static_cast<std::uint16_t>(next * 16)};
    }
  }
  return t;
}();

// G.711 expansion (the ITU-T reference formulation).
constexpr std::int16_t ExpandMulaw(std::uint8_t byte) {
  // Mu-law bytes are stored inverted. The bias 0x84 goes in before the shift and comes out after
  // it, so 0xFF gives 0 and 0x00 gives 132 - 32256 = -32124.
  const int u = ~byte & 0xFF;
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<std::int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

constexpr std::int16_t ExpandAlaw(std::uint8_t byte) {
  // The XOR undoes the inversion of every other bit. Segments 0 and 1 share one step size, hence
  // the shift by seg - 1 below. No byte expands to 0: 0xD5 gives 8 and 0x55 gives -8.
  const int a = byte ^ 0x55;
  int t = (a & 0x0F) << 4;
  const int seg = (a & 0x70) >> 4;
  if (seg == 0) {
    t += 8;
  } else {
    t += 0x108;
    t <<= seg - 1;
  }
  return static_cast<std::int16_t>((a & 0x80) ? t : -t);
}

template <std::int16_t (*Expand)(std::uint8_t)>
constexpr std::array<std::int16_t, 256> ExpansionTable() {
  std::array<std::int16_t, 256> t{};
  for (int b = 0; b < 256; ++b)
    t[static_cast<std::size_t>(b)] = Expand(static_cast<std::uint8_t>(b));
  return t;
}

constexpr auto kMulawTable = ExpansionTable<ExpandMulaw>();
constexpr auto kAlawTable = ExpansionTable<ExpandAlaw>();

void Put16(std::uint8_t*& out, std::int16_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &v, 2);
  } else {
    const auto u = static_cast<std::uint16_t>(v);
    out[0] = static_cast<std::uint8_t>(u & 0xFF);
    out[1] = static_cast<std::uint8_t>(u >> 8);
  }
  out += 2;
}

void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void Put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

std::size_t DecodeG711(const std::array<std::int16_t, 256>& table, int bytesPerSample,
                       std::span<const std::uint8_t> in, std::uint8_t* out) {
  if (bytesPerSample == 2) {
    std::uint8_t* p = out;
    for (std::uint8_t b : in) Put16(p, table[b]);
    return static_cast<std::size_t>(p - out);
  }
  for (std::size_t i = 0; i < in.size(); ++i) out[i] = LinearTo8(table[in[i]]);
  return in.size();
}

}  // namespace

bool IsKnownCodec(int codec) { return codec == kAdpcm || codec == kMulaw || codec == kAlaw; }

std::uint64_t SampleCount(int codec, std::uint64_t sourceBytes) {
  return codec == kAdpcm ? sourceBytes * 2 : sourceBytes;
}

std::string WavHeader(std::uint64_t samples, int sampleRate, int bytesPerSample) {
  const auto data =
      static_cast<std::uint32_t>(samples * static_cast<std::uint64_t>(bytesPerSample));
  const auto rate = static_cast<std::uint32_t>(sampleRate);
  const auto b = static_cast<std::uint16_t>(bytesPerSample);
  std::string h;
  h.reserve(kWavHeaderSize);
  h += "RIFF";
  // The RIFF size leaves out the first 8 bytes of the 44-byte header, so 8000 two-byte samples
  // give 16000 + 36 = 16036.
  Put32(h, data + 36);
  h += "WAVEfmt ";
  Put32(h, 16);
  Put16(h, 1);  // PCM
  Put16(h, 1);  // mono
  Put32(h, rate);
  Put32(h, rate * b);
  Put16(h, b);
  Put16(h, static_cast<std::uint16_t>(b * 8));
  h += "data";
  Put32(h, data);
  return h;
}

std::int16_t MulawToLinear(std::uint8_t byte) { return kMulawTable[byte]; }
std::int16_t AlawToLinear(std::uint8_t byte) { return kAlawTable[byte]; }

int AdpcmDecoder::Decode(int nibble) {
  const AdpcmStep s = kAdpcmTable[static_cast<std::size_t>(index_ * 16 + (nibble & 15))];
  predictor_ = std::clamp(predictor_ + s.diff, -2048, 2047);
  index_ = s.next / 16;
  return predictor_;
}

std::uint8_t AdpcmTo8(int predictor) {
  // Division truncates toward zero, so predictors from -15 to 15 all become the midpoint 128;
  // -2048 becomes 0 and 2047 becomes 255.
  return static_cast<std::uint8_t>(std::clamp(predictor / 16, -128, 127) + 128);
}

std::size_t DecodeBlock(int codec, int bytesPerSample, std::span<const std::uint8_t> in,
                        AdpcmDecoder& adpcm, std::uint8_t* out) {
  switch (codec) {
    case kMulaw:
      return DecodeG711(kMulawTable, bytesPerSample, in, out);
    case kAlaw:
      return DecodeG711(kAlawTable, bytesPerSample, in, out);
    case kAdpcm:
      break;
    default:
      return 0;
  }
  std::uint8_t* p = out;
  if (bytesPerSample == 2) {
    // The decoder's state in locals, the table walked by rows.
    int predictor = adpcm.predictor();
    unsigned row = static_cast<unsigned>(adpcm.stepIndex()) * 16;
    for (std::uint8_t b : in) {
      const AdpcmStep hi = kAdpcmTable[row + (b >> 4)];
      predictor = std::clamp(predictor + hi.diff, -2048, 2047);
      Put16(p, AdpcmTo16(predictor));
      // The low nibble must use the row that the high nibble chose. From a fresh decoder, byte
      // 0x78 first gives predictor 30 and row 144 (step 34), then 30 - 4 = 26, written as 480 and
      // 416.
      const AdpcmStep lo = kAdpcmTable[hi.next + (b & 15u)];
      predictor = std::clamp(predictor + lo.diff, -2048, 2047);
      Put16(p, AdpcmTo16(predictor));
      row = lo.next;
    }
    // Hands the local state back; without it the next block would resume from the predictor and
    // step of this block's start.
    adpcm.Restore(predictor, static_cast<int>(row / 16));
  } else {
    for (std::uint8_t b : in) {
      *p++ = AdpcmTo8(adpcm.Decode(b >> 4));
      *p++ = AdpcmTo8(adpcm.Decode(b & 15));
    }
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace vonaril

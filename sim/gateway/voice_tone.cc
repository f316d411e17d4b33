/*
 * Makes a two-tone signal and encodes it as raw telephone audio without any file header. ToneFile
 * turns a duration into samples and hands them to the encoder of the wanted codec. The two G.711
 * encoders work on each sample alone and give one byte for it, while the ADPCM encoder carries a
 * predictor and a step index from sample to sample, so its input must be passed whole and in
 * order.
 */
#include "sim/gateway/voice_tone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sim {
namespace {

// The Dialogic step sizes grow by a tenth per step from 16: 16, 17, 19, ...
int DialogicStep(int index) { return static_cast<int>(16.0 * std::pow(1.1, index - 1)); }

}  // namespace

std::vector<std::int16_t> ToneSamples(std::size_t samples) {
  std::vector<std::int16_t> out(samples);
  const double pi = std::acos(-1.0);
  for (std::size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / 8000.0;
    // The peaks add up to at most 9000, so the sum fits into 16 bits without clipping.
    const double v = 6000.0 * std::sin(2 * pi * 440 * t) + 3000.0 * std::sin(2 * pi * 660 * t);
    out[i] = static_cast<std::int16_t>(std::lround(v));
  }
  return out;
}

// G.711 mu-law: bias 132, sign bit set for positive values, all bits inverted.
std::uint8_t LinearToMulaw(std::int16_t sample) {
  int v = sample;
  const int sign = v < 0 ? 0x00 : 0x80;
  v = std::min(std::abs(v) >> 2, 8158) + 33;  // 14-bit magnitude plus the bias of 33
  // Finds the segment: 1000 becomes 250 + 33 = 283, which passes 64, 128 and 256, so exponent 3
  // and mantissa (283 >> 4) & 15 = 1.
  int exponent = 0;
  while (exponent < 7 && v >= (64 << exponent)) ++exponent;
  const int mantissa = (v >> (exponent + 1)) & 0x0F;
  return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa) & 0xFF);
}

// G.711 A-law: 13-bit magnitude, segments from 32 up, even bits inverted.
std::uint8_t LinearToAlaw(std::int16_t sample) {
  int v = sample >> 3;  // 13 bits
  const int sign = v >= 0 ? 0x80 : 0x00;
  // Folds -1 to 0 and -4096 to 4095, so both signs cover the same range.
  if (v < 0) v = -v - 1;
  v = std::min(v, 4095);
  int code;
  if (v < 32) {
    code = v >> 1;
  } else {
    int segment = 1;
    while (segment < 7 && v >= (32 << segment)) ++segment;
    // For 1000, v is 125, segment 2 and the low bits 15: code 0x2F, sent as 0xFA.
    code = (segment << 4) | ((v >> segment) & 0x0F);
  }
  return static_cast<std::uint8_t>((sign | code) ^ 0x55);
}

std::string EncodeAdpcm(const std::vector<std::int16_t>& samples) {
  static const int kMove[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
  int predictor = 0, index = 1;
  auto encode = [&](std::int16_t sample) {
    const int step = DialogicStep(index);
    int diff = sample / 16 - predictor;  // 12-bit domain
    int nibble = 0;
    if (diff < 0) {
      nibble = 8;
      diff = -diff;
    }
    if (diff >= step) {
      nibble |= 4;
      diff -= step;
    }
    if (diff >= step / 2) {
      nibble |= 2;
      diff -= step / 2;
    }
    // A first sample of 1600 gives diff 100 at step 16: all three bits are set, the predictor
    // moves by 2 + 16 + 8 + 4 = 30 and the index goes from 1 to 9.
    if (diff >= step / 4) nibble |= 1;
    // Track the decoder exactly, so that errors do not accumulate.
    int delta = step / 8;
    if (nibble & 4) delta += step;
    if (nibble & 2) delta += step / 2;
    if (nibble & 1) delta += step / 4;
    predictor = std::clamp(predictor + ((nibble & 8) ? -delta : delta), -2048, 2047);
    index = std::clamp(index + kMove[nibble & 7], 1, 49);
    return nibble;
  };
  std::string out;
  out.reserve(samples.size() / 2);
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
    // Two statements fix the order, since each call changes the state that the next one starts
    // from.
    const int hi = encode(samples[i]);
    const int lo = encode(samples[i + 1]);
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  return out;
}

std::string ToneFile(int codec, double seconds) {
  // Negative durations give no samples; 0.5 seconds gives 4000, which is 2000 bytes of ADPCM or
  // 4000 of G.711.
  const auto samples = ToneSamples(static_cast<std::size_t>(std::max(0.0, seconds) * 8000));
  std::string out;
  switch (codec) {
    case kToneAdpcm:
      return EncodeAdpcm(samples);
    case kToneMulaw:
      for (std::int16_t s : samples) out.push_back(static_cast<char>(LinearToMulaw(s)));
      return out;
    case kToneAlaw:
      for (std::int16_t s : samples) out.push_back(static_cast<char>(LinearToAlaw(s)));
      return out;
    default:
      return out;
  }
}

}  // namespace sim

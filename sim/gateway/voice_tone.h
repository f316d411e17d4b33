// Voice files for the gateway stand-in: a tone of given length encoded in
// one of the three telephone codecs that the operator serves (1 Dialogic
// ADPCM, 2 G.711 mu-law, 3 G.711 A-law), 8000 samples per second.
//
// The encoders are written from the codecs' definitions, apart from the
// component's decoders, so that a test that decodes these files checks the
// decoders against something they did not produce themselves.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

inline constexpr int kToneAdpcm = 1;
inline constexpr int kToneMulaw = 2;
inline constexpr int kToneAlaw = 3;

// 16-bit samples: two tones (440 Hz and 660 Hz) of `samples` samples.
std::vector<std::int16_t> ToneSamples(std::size_t samples);

std::uint8_t LinearToMulaw(std::int16_t sample);
std::uint8_t LinearToAlaw(std::int16_t sample);
// Dialogic ADPCM, two samples per byte (high nibble first); an odd last
// sample is dropped.
std::string EncodeAdpcm(const std::vector<std::int16_t>& samples);

// `seconds` of tone in the codec; empty for another codec.
std::string ToneFile(int codec, double seconds);

}  // namespace sim

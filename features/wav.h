// Telephone audio codecs and the PCM WAV file layout that voice files are
// converted into.
//
// Source formats (VoiceCodec):
//   kAdpcm  Dialogic (OKI) 4-bit ADPCM, two samples per byte, high nibble
//           first; 12-bit predictor, 49 step sizes, decoder state carried
//           from byte to byte (AdpcmDecoder)
//   kMulaw  ITU-T G.711 mu-law, one sample per byte
//   kAlaw   ITU-T G.711 A-law, one sample per byte
// Output samples are 16-bit signed (2 bytes) or 8-bit unsigned (1 byte).
//
// Everything here is a pure function of its arguments or of one decoder
// object; any thread, no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vonaril {

enum VoiceCodec : int { kAdpcm = 1, kMulaw = 2, kAlaw = 3 };

inline constexpr int kWavHeaderSize = 44;

// True for the three codecs above.
bool IsKnownCodec(int codec);

// Samples that `sourceBytes` bytes of the codec decode to.
std::uint64_t SampleCount(int codec, std::uint64_t sourceBytes);

// The 44-byte header of a mono PCM WAV file with `samples` samples of
// `bytesPerSample` (1 or 2) bytes at `sampleRate`. Sizes that do not fit the
// 32-bit fields are written modulo 2^32, as the format leaves no room.
std::string WavHeader(std::uint64_t samples, int sampleRate, int bytesPerSample);

// The standard G.711 expansions to 16-bit linear values.
std::int16_t MulawToLinear(std::uint8_t byte);
std::int16_t AlawToLinear(std::uint8_t byte);

// The Dialogic ADPCM decoder: predictor 0 and step index 1 (step 16) at the
// start of a file. Decode returns the new 12-bit predictor (-2048..2047).
class AdpcmDecoder {
 public:
  int Decode(int nibble);
  int predictor() const { return predictor_; }
  int stepIndex() const { return index_; }
  // Takes up a state that a block decoder carried on (DecodeBlock).
  void Restore(int predictor, int stepIndex) {
    predictor_ = predictor;
    index_ = stepIndex;
  }

 private:
  int predictor_ = 0;
  int index_ = 1;
};

// 16-bit samples of the 12-bit predictor and of a G.711 value, as 8-bit
// unsigned samples.
inline std::int16_t AdpcmTo16(int predictor) { return static_cast<std::int16_t>(predictor * 16); }
std::uint8_t AdpcmTo8(int predictor);
inline std::uint8_t LinearTo8(std::int16_t v) { return static_cast<std::uint8_t>(v / 256 + 128); }

// Decodes a block of source bytes into little-endian output samples.
// `out` must hold SampleCount(codec, in.size()) * bytesPerSample bytes;
// returns the bytes written. The ADPCM state carries over between calls
// through `adpcm`; the G.711 codecs ignore it. An unknown codec writes
// nothing.
std::size_t DecodeBlock(int codec, int bytesPerSample, std::span<const std::uint8_t> in,
                        AdpcmDecoder& adpcm, std::uint8_t* out);

}  // namespace vonaril

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/codepage_table.h"

// The conversions of codepage.h through iconv.

namespace plat {
namespace {

using codepage_detail::Current;

constexpr bool kLittle = std::endian::native == std::endian::little;
constexpr const char* kUtf8 = "UTF-8";
constexpr const char* kUtf16 = kLittle ? "UTF-16LE" : "UTF-16BE";
constexpr const char* kUtf32 = kLittle ? "UTF-32LE" : "UTF-32BE";

// Keeps the conversion modules of a pair loaded for the life of the process:
// one descriptor per pair that is never closed. Without it the last thread
// to close a pair unloads its module at thread exit while another thread
// may be loading it again (the loader's own locks order that, but the churn
// is pointless and hides real races from the thread checker).
void PinPair(const char* to, const char* from) {
  struct Pinned {
    const char* to;
    const char* from;
    iconv_t cd;  // kept, and reachable, until the process ends
  };
  static std::mutex mu;
  static std::vector<Pinned>& pinned = *new std::vector<Pinned>;  // never destroyed
  std::lock_guard<std::mutex> lock(mu);
  for (const Pinned& p : pinned)
    if (p.to == to && p.from == from) return;
  iconv_t cd = iconv_open(to, from);
  if (cd != reinterpret_cast<iconv_t>(-1)) pinned.push_back({to, from, cd});
}

// iconv descriptors of this thread, opened on first use and closed when the
// thread ends.
class DescriptorCache {
 public:
  ~DescriptorCache() {
    for (Entry& e : entries_) iconv_close(e.cd);
  }
  // (iconv_t)-1 when iconv does not know the pair.
  iconv_t Get(const char* to, const char* from) {
    for (Entry& e : entries_) {
      if (std::strcmp(e.to, to) == 0 && std::strcmp(e.from, from) == 0) {
        iconv(e.cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return e.cd;
      }
    }
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
    PinPair(to, from);
    entries_.push_back(Entry{to, from, cd});
    return cd;
  }

 private:
  struct Entry {
    const char* to;  // pointers into the static tables above
    const char* from;
    iconv_t cd;
  };
  std::vector<Entry> entries_;
};

// Static TLS (initial-exec), also in a module loaded with dlopen (the few bytes
// fit the loader's static TLS reserve): the leak checker of the sanitizer
// build misreads the dynamic TLS blocks of such a module in threads still
// running at exit ("Tracer caught signal 11"), which made hosts of Vonaril
// fail their leak check now and then.
__attribute__((tls_model("initial-exec"))) thread_local DescriptorCache t_cache;

// Converts in (encoded as `from`) to `to`. On an input sequence that iconv
// refuses, `replacement` (already in the target encoding) is written and
// `skip` input bytes are passed over; an incomplete sequence at the end gives
// one replacement.
std::string Convert(const char* to, const char* from, std::string_view in, std::size_t skip,
                    std::string_view replacement) {
  std::string out;
  iconv_t cd = t_cache.Get(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;

  out.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  std::size_t used = 0;
  auto room = [&](std::size_t need) {
    if (out.size() - used < need) out.resize(out.size() * 2 + need);
  };
  auto put = [&](std::string_view bytes) {
    room(bytes.size());
    std::memcpy(out.data() + used, bytes.data(), bytes.size());
    used += bytes.size();
  };

  while (srcLeft > 0) {
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    used = static_cast<std::size_t>(dst - out.data());
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      room(out.size());
    } else if (errno == EILSEQ) {
      put(replacement);
      std::size_t n = skip < srcLeft ? skip : srcLeft;
      src += n;
      srcLeft -= n;
    } else {  // EINVAL: cut off at the end
      put(replacement);
      break;
    }
  }
  // Let a stateful target write its closing sequence.
  for (;;) {
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    std::size_t r = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    used = static_cast<std::size_t>(dst - out.data());
    if (r != static_cast<std::size_t>(-1) || errno != E2BIG) break;
    room(out.size());
  }
  out.resize(used);
  return out;
}

std::string_view Question(const char* encoding) {
  static constexpr char k16[2] = {kLittle ? '?' : '\0', kLittle ? '\0' : '?'};
  static constexpr char k32[4] = {kLittle ? '?' : '\0', '\0', '\0', kLittle ? '\0' : '?'};
  if (encoding == kUtf16) return {k16, 2};
  if (encoding == kUtf32) return {k32, 4};
  return "?";
}

std::size_t UnitOf(const char* encoding) {
  if (encoding == kUtf16) return 2;
  if (encoding == kUtf32) return 4;
  return 1;
}

bool IsUnicode(const char* encoding) {
  return encoding == kUtf8 || encoding == kUtf16 || encoding == kUtf32;
}

bool IsAscii(std::string_view in) {
  for (unsigned char c : in) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Any encoding to any other. When the target cannot hold every character the
// text goes through UTF-32 first, so that a refusal on the second leg can only
// mean "not representable" and skips exactly one character.
std::string Transcode(const char* to, const char* from, std::string_view in) {
  if (IsUnicode(to)) return Convert(to, from, in, UnitOf(from), Question(to));
  std::string mid = Convert(kUtf32, from, in, UnitOf(from), Question(kUtf32));
  return Convert(to, kUtf32, mid, 4, Question(to));
}

std::string_view Bytes(std::u16string_view s) {
  return {reinterpret_cast<const char*>(s.data()), s.size() * sizeof(char16_t)};
}

std::u16string ToU16(const std::string& bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

std::u16string AsciiToU16(std::string_view in) { return std::u16string(in.begin(), in.end()); }

}  // namespace

// Every supported page keeps ASCII as it is, so pure ASCII never needs iconv.

std::string WideToAnsi(std::u16string_view text) {
  bool ascii = true;
  for (char16_t c : text) ascii = ascii && c < 0x80;
  if (ascii) return std::string(text.begin(), text.end());
  return Transcode(Current().iconvName, kUtf16, Bytes(text));
}

std::u16string AnsiToWide(std::string_view text) {
  if (IsAscii(text)) return AsciiToU16(text);
  return ToU16(Transcode(kUtf16, Current().iconvName, text));
}

std::string Utf8ToAnsi(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  return Transcode(Current().iconvName, kUtf8, text);
}

std::string AnsiToUtf8(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  return Transcode(kUtf8, Current().iconvName, text);
}

std::u16string Utf8ToWide(std::string_view text) {
  if (IsAscii(text)) return AsciiToU16(text);
  return ToU16(Transcode(kUtf16, kUtf8, text));
}

std::string WideToUtf8(std::u16string_view text) { return Transcode(kUtf8, kUtf16, Bytes(text)); }

}  // namespace plat

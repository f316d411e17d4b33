#include "automation/callback_password.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/base/crypto.h"
#include "platform/base/fault_env.h"

namespace vonaril {
namespace {

// Six literal pieces around the five numbers: 28 characters in all.
constexpr std::array<std::string_view, 6> kTemplate = {"Zv#q",  "-qL8@", "!Tx;",
                                                       "~Kd3%", "^pW",   "+Jm7*Nr"};

constexpr std::size_t TemplateLength() {
  std::size_t n = 0;
  for (auto p : kTemplate) n += p.size();
  return n;
}
static_assert(TemplateLength() == 28);

// Number ranges: three of three digits and two of two digits give 13 digits,
// so the text is always 41 characters long, the most the form allows.
struct Range {
  std::uint32_t low, high;  // inclusive
};
constexpr std::array<Range, 5> kRanges = {{{100, 999}, {10, 99}, {100, 999}, {10, 99}, {100, 999}}};

// A uniform number in [r.low, r.high] by rejection sampling.
bool RandomIn(const Range& r, std::uint32_t* out) {
  const std::uint32_t span = r.high - r.low + 1;
  const std::uint32_t limit = UINT32_MAX - UINT32_MAX % span;
  for (;;) {
    std::uint32_t v = 0;
    if (plat::env::Fails(plat::env::Call::kRandom) || !plat::crypto::RandomBytes(&v, sizeof v))
      return false;
    if (v < limit) {
      *out = r.low + v % span;
      return true;
    }
  }
}

}  // namespace

std::optional<std::string> GenerateCallbackPassword() {
  std::string text(kTemplate[0]);
  for (std::size_t i = 0; i < kRanges.size(); ++i) {
    std::uint32_t n = 0;
    if (!RandomIn(kRanges[i], &n)) {
      plat::crypto::Cleanse(text.data(), text.size());
      return std::nullopt;
    }
    text += std::to_string(n);
    text += kTemplate[i + 1];
  }
  return text;
}

bool CallbackPasswordMatches(std::string_view expected, std::string_view given) {
  if (expected.empty() || given.size() != expected.size()) return false;
  return plat::crypto::ConstantTimeEqual(expected, given);
}

}  // namespace vonaril

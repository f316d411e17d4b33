/*
 * Turns one line of shell text into a Command, an error text, or neither for a blank or comment
 * line. ParseLine trims the line and takes the verb, then SplitWords cuts the remainder into raw
 * words, which are checked as names, seconds or arguments according to the verb. Quoting is
 * handled in two stages: SplitWords only finds where a string ends, and ParseArg resolves its
 * escapes. The command is stored in the result only after its checks have passed, so a result
 * never holds both a command and an error.
 */
#include "hosts/dispatch_shell_command.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace zavsh {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsName(std::string_view s) {
  // The cast matters: isalpha and isalnum are undefined for negative values, which a plain char
  // may hold for UTF-8 bytes.
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// A word as the script wrote it: a quoted string keeps its quotes (escapes
// are resolved later by ParseArg).
struct Word {
  // A view into the line given to SplitWords, so it must not outlive that text.
  std::string_view raw;
};

// Splits into words; stops at a '#' that starts a word outside quotes.
bool SplitWords(std::string_view line, std::vector<Word>* words, std::string* error) {
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    // Only a '#' at the start of a word gets here; in a#b it is an ordinary character of the word.
    if (i >= line.size() || line[i] == '#') break;
    std::size_t start = i;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '\\') {
          // Skips the escaped character, so \" does not close the string. A backslash at the very
          // end moves i past the line, which ends the loop with closed still false.
          i += 2;
          continue;
        }
        if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        }
        ++i;
      }
      if (!closed) {
        *error = "unterminated string";
        return false;
      }
      // The closing quote must end the word: "a"b is an error, not two words or a joined one.
      if (i < line.size() && !IsBlank(line[i])) {
        *error = "text after closing quote";
        return false;
      }
    } else {
      while (i < line.size() && !IsBlank(line[i])) {
        if (line[i] == '"') {
          *error = "quote inside a word";
          return false;
        }
        ++i;
      }
    }
    words->push_back({line.substr(start, i - start)});
  }
  return true;
}

// Accepts plain decimals from 0 to 86400 and rounds to whole milliseconds, so 0.5 gives 500. The
// fixed format takes no exponent: 1e3 stops at the 'e' and fails the check that the whole word was
// used. from_chars can also read inf and nan, hence the isfinite test.
std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view s) {
  if (s.empty() || s.size() > 16) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v) || v < 0 || v > 86400)
    return std::nullopt;
  return std::chrono::milliseconds(static_cast<long long>(std::llround(v * 1000)));
}

}  // namespace

std::optional<Arg> ParseArg(std::string_view w, std::string* error) {
  if (w == "null") return Arg::Null();
  if (!w.empty() && w.front() == '"') {
    // A lone quote is both first and last character, so the length is tested as well.
    if (w.size() < 2 || w.back() != '"') {
      *error = "unterminated string";
      return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 1; i + 1 < w.size(); ++i) {
      char c = w[i];
      if (c != '\\') {
        out += c;
        continue;
      }
      // The character after the backslash must come before the closing quote. SplitWords already
      // rejects such a word as unterminated; this covers callers that pass a word directly.
      if (i + 2 >= w.size()) {
        *error = "backslash at the end of a string";
        return std::nullopt;
      }
      switch (w[++i]) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        default:
          *error = std::string("unknown escape \\") + w[i];
          return std::nullopt;
      }
    }
    return Arg::String(std::move(out));
  }
  std::string_view digits = w;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  // Needs a digit after the prefix: a bare 0x stays decimal, stops at the 'x' and is rejected.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  long long v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  // The sign is already removed, but from_chars would accept another minus, so --5 and 0x-1 are
  // refused here.
  if (digits.empty() || digits[0] == '-' || digits[0] == '+' || ec != std::errc() ||
      p != digits.data() + digits.size()) {
    *error = "not an integer, string or null: " + std::string(w);
    return std::nullopt;
  }
  if (negative) v = -v;
  // Hex words may spell the unsigned form of a negative number (0xffffffff).
  if (base == 16 && !negative && v > INT32_MAX && v <= UINT32_MAX) v -= 0x100000000LL;
  // The range is checked after the sign is applied in 64 bits, so -2147483648 passes although its
  // digits alone exceed INT32_MAX. 0xffffffff arrives here as -1, while decimal 4294967295 is out
  // of range.
  if (v < INT32_MIN || v > INT32_MAX) {
    *error = "integer out of 32-bit range: " + std::string(w);
    return std::nullopt;
  }
  return Arg::Int(static_cast<std::int32_t>(v));
}

ParsedLine ParseLine(std::string_view line) {
  ParsedLine r;
  std::size_t b = 0;
  while (b < line.size() && IsBlank(line[b])) ++b;
  line.remove_prefix(b);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  if (line.empty() || line[0] == '#') return r;

  std::size_t verbEnd = 0;
  while (verbEnd < line.size() && !IsBlank(line[verbEnd])) ++verbEnd;
  std::string_view verb = line.substr(0, verbEnd);
  Command c;
  // Handled before the words are split, so quotes and '#' stay plain text. One blank after the
  // verb is dropped and further ones are kept; trailing blanks went with the trim above.
  if (verb == "echo") {
    c.verb = Verb::kEcho;
    if (verbEnd < line.size()) c.text = std::string(line.substr(verbEnd + 1));
    r.command = std::move(c);
    return r;
  }

  std::vector<Word> words;
  if (!SplitWords(line.substr(verbEnd), &words, &r.error)) return r;
  auto fail = [&](std::string e) {
    r.error = std::move(e);
    return r;
  };
  // Checks the first word and stores it in c.name; on false r.error is set and the caller returns
  // r as it is.
  auto needName = [&](std::string_view what) -> bool {
    if (words.empty()) {
      r.error = std::string(verb) + " needs " + std::string(what);
      return false;
    }
    if (!IsName(words[0].raw)) {
      r.error = "not a name: " + std::string(words[0].raw);
      return false;
    }
    c.name = std::string(words[0].raw);
    return true;
  };

  if (verb == "call" || verb == "get" || verb == "put") {
    c.verb = verb == "call" ? Verb::kCall : verb == "get" ? Verb::kGet : Verb::kPut;
    if (!needName("a member name")) return r;
    for (std::size_t i = 1; i < words.size(); ++i) {
      // ParseArg writes its message straight into r.error, so a bad argument needs no further
      // text.
      auto a = ParseArg(words[i].raw, &r.error);
      if (!a) return r;
      c.args.push_back(std::move(*a));
    }
    if (c.verb == Verb::kPut && c.args.size() != 1) return fail("put needs exactly one value");
  } else if (verb == "members" || verb == "events" || verb == "quit") {
    c.verb = verb == "members" ? Verb::kMembers : verb == "events" ? Verb::kEvents : Verb::kQuit;
    if (!words.empty()) return fail(std::string(verb) + " takes no arguments");
  } else if (verb == "wait") {
    c.verb = Verb::kWait;
    // "any" passes as an ordinary name; it gets no special treatment in the parser.
    if (!needName("an event name or any")) return r;
    if (words.size() > 2) return fail("wait takes an event and at most a time");
    c.duration = kDefaultWait;
    if (words.size() == 2) {
      auto d = ParseSeconds(words[1].raw);
      if (!d) return fail("not a number of seconds: " + std::string(words[1].raw));
      c.duration = *d;
    }
  } else if (verb == "sleep") {
    c.verb = Verb::kSleep;
    if (words.size() != 1) return fail("sleep needs a number of seconds");
    auto d = ParseSeconds(words[0].raw);
    if (!d) return fail("not a number of seconds: " + std::string(words[0].raw));
    c.duration = *d;
  } else {
    return fail("unknown command: " + std::string(verb));
  }
  r.command = std::move(c);
  return r;
}

}  // namespace zavsh

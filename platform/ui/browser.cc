/*
 * Turns a command template and a page address into an argument vector; nothing is started here.
 * The address is checked first, then the template is split into words, and placeholders are
 * replaced only in finished words, so text from the address is never split or unquoted. A refusal
 * at either step reaches the caller as nullopt.
 */
#include "platform/ui/browser.h"

#include <string_view>

namespace plat::ui {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blank-separated words; double quotes group and are dropped.
std::optional<std::vector<std::string>> SplitTemplate(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      // A quote alone starts a word, so "" yields an empty argument instead of vanishing.
      inWord = true;
    } else if (IsBlank(c) && !quoted) {
      if (inWord) words.push_back(std::move(word));
      // The moved-from string has unspecified content, so it is cleared before reuse.
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return std::nullopt;
  if (inWord) words.push_back(std::move(word));
  return words;
}

// Replaces the placeholders of one word; notes whether %u was among them.
std::string Substitute(const std::string& word, const std::string& url, int width, int height,
                       bool& usedUrl) {
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%' || i + 1 == word.size()) {
      out += word[i];
      continue;
    }
    switch (word[i + 1]) {
      case 'u':
        out += url;
        usedUrl = true;
        break;
      case 'w':
        out += std::to_string(width);
        break;
      case 'h':
        out += std::to_string(height);
        break;
      case '%':
        out += '%';
        break;
      default:
        out += word[i];
        continue;  // not a placeholder: the next character is copied as it is
    }
    // Steps over the placeholder's letter. Replaced text goes to out and is not scanned again, so
    // a %w inside the address stays as it is.
    ++i;
  }
  return out;
}

}  // namespace

bool IsPageAddress(std::string_view url) {
  std::size_t scheme = 0;
  if (StartsWithNoCase(url, "http://")) {
    scheme = 7;
  } else if (StartsWithNoCase(url, "https://")) {
    scheme = 8;
  } else {
    return false;
  }
  if (url.size() == scheme) return false;
  // As unsigned char, bytes from 0x80 up pass; as negative signed values they would fall below
  // 0x20 and be refused.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::optional<std::vector<std::string>> BrowserArguments(const std::string& url, int width,
                                                         int height, const std::string& command) {
  if (!IsPageAddress(url)) return std::nullopt;
  std::optional<std::vector<std::string>> words = SplitTemplate(command);
  if (!words || words->empty() || words->front().empty()) return std::nullopt;
  // The program name is taken as written: the address never picks the program.
  bool usedUrl = false;
  for (std::size_t i = 1; i < words->size(); ++i)
    (*words)[i] = Substitute((*words)[i], url, width, height, usedUrl);
  if (!usedUrl) words->push_back(url);
  return words;
}

}  // namespace plat::ui

// The private-profile reader and editor over arbitrary file texts: the line
// split, lookups, the three edits, and the Windows-shaped readers with small
// buffers. Every view must lie inside its text, every reader must stay inside
// its buffer with the terminators it promises, and an edit must do what it
// says (the key reads back its new value, a deleted key or section is gone).
//
// Input: byte 0 is the reader's buffer size (1..64); bytes 1 to 3 are the
// lengths of a section name, a key name and a value, taken from the bytes
// that follow; the rest is the file text.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/ini.h"
#include "platform/base/ini_text.h"

namespace {

bool Inside(std::string_view part, std::string_view text) {
  return part.empty() ||
         (part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size());
}

// A name or value an edit can write and read back as it is: no line end, NUL
// or brackets and '=' where they would end it, no blanks at its ends, and no
// quotes around it.
std::string Writable(std::string_view raw, bool name) {
  std::string out;
  for (char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || c == '[' || c == ']' || c == '=' || c == ';' || c == '"' || c == '\'' ||
        b >= 0x80)
      continue;
    out += c;
  }
  while (!out.empty() && out.front() == ' ') out.erase(0, 1);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (name && out.empty()) out = "k";
  return out;
}

const std::string& File() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/ini_fuzz_XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    return std::string(tmpl) + "/fuzz.ini";
  }();
  return path;
}

void Write(const std::string& text) {
  FILE* f = std::fopen(File().c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  plat::SetAnsiCodePage(949);
  const DWORD bufSize = data[0] % 64 + 1;
  std::size_t at = 4;
  auto take = [&](std::size_t n) {
    n = std::min(n, size - at);
    std::string s(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return s;
  };
  const std::string rawSection = take(data[1] % 24);
  const std::string rawKey = take(data[2] % 24);
  const std::string rawValue = take(data[3] % 48);
  const std::string text = take(size);
  const std::string_view t(text);

  // The split covers the text line by line, in order.
  std::size_t next = 0;
  for (const plat::ini::Line& l : plat::ini::Split(t)) {
    if (l.start != next || l.end < l.start || l.next < l.end || l.next > t.size()) std::abort();
    if (!Inside(l.name, t) || !Inside(l.value, t)) std::abort();
    next = l.next;
  }
  if (next != t.size()) std::abort();

  // Lookups with the raw names; every view points into the text.
  if (auto v = plat::ini::FindValue(t, rawSection, rawKey); v && !Inside(*v, t)) std::abort();
  for (std::string_view s : plat::ini::SectionNames(t)) {
    if (!Inside(s, t)) std::abort();
    for (std::string_view k : plat::ini::KeyNames(t, s))
      if (!Inside(k, t)) std::abort();
  }

  // Edits with names and a value that can be written as they are.
  const std::string section = Writable(rawSection, true);
  const std::string key = Writable(rawKey, true);
  const std::string value = Writable(rawValue, false);
  if (auto edited = plat::ini::SetValue(t, section, key, value)) {
    auto back = plat::ini::FindValue(*edited, section, key);
    if (!back || *back != value) std::abort();
  }
  if (auto edited = plat::ini::DeleteKey(t, section, key))
    if (plat::ini::FindValue(*edited, section, key)) std::abort();
  if (auto edited = plat::ini::DeleteSection(t, section))
    for (std::string_view s : plat::ini::SectionNames(*edited))
      if (plat::ini::SameName(s, section)) std::abort();

  // The file readers stay inside a small buffer and end their texts.
  Write(text);
  std::vector<char> buf(bufSize + 16, '\x7F');
  const char* file = File().c_str();
  DWORD n = GetPrivateProfileStringA(rawSection.c_str(), rawKey.c_str(), "dflt", buf.data(),
                                     bufSize, file);
  if (n >= bufSize || buf[n] != '\0') std::abort();
  for (const char* sec : {static_cast<const char*>(nullptr), rawSection.c_str()}) {
    std::fill(buf.begin(), buf.end(), '\x7F');
    n = sec ? GetPrivateProfileStringA(sec, nullptr, "", buf.data(), bufSize, file)
            : GetPrivateProfileSectionNamesA(buf.data(), bufSize, file);
    // The list ends with two zeros: its last name's and its own (a list cut
    // to the buffer puts both after what it kept).
    const bool twoZeros =
        n < bufSize && buf[n] == '\0' &&
        ((n + 1 < bufSize && buf[n + 1] == '\0') || (n > 0 && buf[n - 1] == '\0'));
    if (bufSize >= 2 && !twoZeros) std::abort();
    if (buf[bufSize] != '\x7F') std::abort();
  }
  (void)GetPrivateProfileIntA(rawSection.c_str(), rawKey.c_str(), 7, file);
  return 0;
}

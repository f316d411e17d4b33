/*
 * Turns lines of text into calls on a gateway peer. A line is split into words, the first word
 * picks a branch, and that branch checks its arguments before it calls the peer, so a refused line
 * leaves the peer's setup as it was. Codes go through one name-or-number lookup, and tag values
 * are converted to the ANSI code page while being parsed. Scripted answers pile up per operation
 * between commands until they are cleared. Loading a file runs the same path line by line, after
 * fixing the folder that relative file names start from.
 */
#include "sim/gateway/gateway_script.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "platform/base/codepage.h"
#include "platform/base/folders.h"
#include "protocol/codes.h"

namespace sim {
namespace {

// Numbers are tried first and need only be in range, so a code without a name is accepted: "420"
// gives 420, while "500" with limit 500 gives -1. Other words are looked up in a table built from
// name() on first use. The two static tables are shared by all calls, and the prefix picks between
// them, so operation and tag names never mix.
int CodeOf(const std::string& word, const char* prefix, int limit, std::string_view (*name)(int)) {
  int n = 0;
  if (ScriptInt(word, n)) return n >= 0 && n < limit ? n : -1;
  static std::unordered_map<std::string, int> ops, tags;
  auto& table = std::string_view(prefix) == "OP_" ? ops : tags;
  if (table.empty()) {
    for (int i = 0; i < limit; ++i) {
      const std::string_view nm = name(i);
      // Codes in the range that have no name are left out of the table.
      if (!nm.empty()) table.emplace(std::string(nm), i);
    }
  }
  std::string key = word;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The prefix counts only at the start of the word. "userpos_list" becomes "USERPOS_LIST", then
  // "OP_USERPOS_LIST".
  if (key.rfind(prefix, 0) != 0) key = prefix + key;
  auto it = table.find(key);
  return it == table.end() ? -1 : it->second;
}

// Splits a line into words; quotes keep blanks, '#' outside quotes ends it.
bool Words(const std::string& line, std::vector<std::string>& words, std::string& error) {
  std::string word;
  // in_word is kept apart from the word's text so that "" still yields a word, an empty one;
  // client-login-refuse relies on this.
  bool in_word = false, quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
        word += line[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      // A quote may open in the middle of a word and does not end it when it closes: MESSAGE="a b"
      // is the single word MESSAGE=a b.
      quoted = in_word = true;
    } else if (c == '#') {
      break;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted) {
    error = "unterminated quote";
    return false;
  }
  // Pushes the word still open at the end of the line or right before a '#'.
  if (in_word) words.push_back(word);
  return true;
}

// \xHH escapes of the raw command.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Needs all four characters of \xHH; anything shorter or with a non-hex digit is copied as it
    // stands. The digit checks also keep std::stoi from throwing. "\x30\x30garbage!" becomes
    // "00garbage!".
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

struct FaultName {
  const char* name;
  Fault fault;
};
// Words of the fault command, compared exactly; unlike operation names they are not accepted in
// other letter case.
const FaultName kFaults[] = {
    {"no-answer", Fault::kNoAnswer},
    {"close", Fault::kClose},
    {"close-mid-answer", Fault::kCloseMidAnswer},
    {"garbage", Fault::kGarbage},
    {"tags-past-end", Fault::kTagsPastEnd},
};

}  // namespace

// 500 is exclusive, so numeric operations run from 0 to 499.
int OpCodeOf(const std::string& word) { return CodeOf(word, "OP_", 500, &vonaril::OpName); }
int TagCodeOf(const std::string& word) { return CodeOf(word, "TAG_", 1000, &vonaril::TagName); }

std::string GatewayScript::PathOf(const std::string& name) const {
  // Absolute names pass unchanged, and so do names used before any script file has set a folder.
  if (name.empty() || name[0] == '/' || base_dir_.empty()) return name;
  return plat::JoinPath(base_dir_, name);
}

bool GatewayScript::ParseTags(const std::vector<std::string>& words, std::size_t from,
                              WireTags& tags, std::string& error) const {
  for (std::size_t i = from; i < words.size(); ++i) {
    // Splits at the first '=', so a value may itself contain '='. A word without '=' gets tag -1
    // and the same error as an unknown tag.
    const std::size_t eq = words[i].find('=');
    const int tag = eq == std::string::npos ? -1 : TagCodeOf(words[i].substr(0, eq));
    if (tag < 0) {
      error = "not TAG=VALUE: " + words[i];
      return false;
    }
    tags.push_back({tag, plat::Utf8ToAnsi(words[i].substr(eq + 1))});
  }
  return true;
}

bool GatewayScript::Apply(const std::string& line, std::string& error) {
  std::vector<std::string> w;
  if (!Words(line, w, error)) return false;
  if (w.empty()) return true;
  const std::string& cmd = w[0];
  // n counts the command word too: need(3) means two arguments. It must run before the helpers
  // below, which index w without a bounds check.
  auto need = [&](std::size_t n) {
    if (w.size() >= n) return true;
    error = cmd + ": missing arguments";
    return false;
  };
  auto number = [&](std::size_t i, int& out) {
    if (ScriptInt(w[i], out)) return true;
    error = cmd + ": not a number: " + w[i];
    return false;
  };
  auto op = [&](std::size_t i, int& out) {
    out = OpCodeOf(w[i]);
    if (out >= 0) return true;
    error = cmd + ": unknown operation " + w[i];
    return false;
  };
  auto file = [&](std::size_t i, std::string& data) {
    if (plat::ReadFile(PathOf(w[i]), data)) return true;
    error = cmd + ": cannot read " + PathOf(w[i]);
    return false;
  };
  auto ansi = [](const std::string& s) { return plat::Utf8ToAnsi(s); };

  int a = 0, b = 0;
  if (cmd == "partner") {
    if (!need(3)) return false;
    GatewayPartner p;
    p.code = w[1];
    p.password = ansi(w[2]);
    if (w.size() > 3) p.status = w[3];
    if (w.size() > 4) p.description = ansi(w[4]);
    peer_.AddPartner(std::move(p));
  } else if (cmd == "account") {
    if (!need(4) || !number(2, a)) return false;
    GatewayAccount acc;
    acc.id = w[1];
    acc.id_type = a;
    acc.password = ansi(w[3]);
    for (std::size_t i = 4; i < w.size(); ++i) {
      // Without '=', eq is npos: the key is then the whole word and the value is empty.
      const std::size_t eq = w[i].find('=');
      const std::string k = w[i].substr(0, eq),
                        v = eq == std::string::npos ? "" : w[i].substr(eq + 1);
      if (k == "token")
        acc.token = v;
      else if (k == "entry" && ScriptInt(v, b))
        acc.entry_id = b;
      else if (k == "united")
        acc.united_id = !v.empty() && v[0] == 'Y';
      else if (k == "encoded-sid")
        acc.encoded_sid = v;
      else if (k == "uid")
        acc.app_uid = v;
      else if (k == "sid")
        acc.app_sid = v;
      else if (k == "key")
        acc.app_key = v;
      else if (k == "did")
        acc.app_did = v;
      else if (k == "operator-did")
        acc.operator_did = v;
      else {
        // Also reached by entry= with a value that is no number. The account is handed over after
        // the loop, so one bad key drops all of it.
        error = "account: unknown key " + w[i];
        return false;
      }
    }
    peer_.AddAccount(std::move(acc));
  } else if (cmd == "phone") {
    if (!need(4) || !number(2, a)) return false;
    GatewayPhone ph;
    ph.position = a;
    ph.phone = w[3];
    std::size_t from = 4;
    // The optional name is told from a tag by having no '='. Stepping from past it makes ParseTags
    // start at the first tag.
    if (w.size() > 4 && w[4].find('=') == std::string::npos) ph.name = ansi(w[from++]);
    WireTags tags;
    if (!ParseTags(w, from, tags, error)) return false;
    for (const WireTag& t : tags) {
      // A tag can be known and still not belong to a phone, as MESSAGE does, so this is checked
      // apart from ParseTags.
      if (!SetPhoneField(ph, t.code, t.value)) {
        error = "phone: not a phone field: " + std::string(vonaril::TagName(t.code));
        return false;
      }
    }
    peer_.AddPhone(w[1], std::move(ph));
  } else if (cmd == "identity") {
    if (!need(3) || !number(1, a)) return false;
    peer_.SetIdentities(a, std::vector<std::string>(w.begin() + 2, w.end()));
  } else if (cmd == "refuse") {
    if (!need(3) || !op(1, a) || !number(2, b)) return false;
    // -1 is passed when TIMES is left out.
    int times = -1;
    if (w.size() > 3 && !number(3, times)) return false;
    peer_.Refuse(a, b, times);
  } else if (cmd == "fault") {
    if (!need(3) || !op(1, a)) return false;
    int times = -1;
    if (w.size() > 3 && !number(3, times)) return false;
    for (const FaultName& f : kFaults) {
      if (w[2] == f.name) {
        peer_.SetFault(a, f.fault, times);
        return true;
      }
    }
    error = "fault: unknown fault " + w[2];
    return false;
  } else if (cmd == "answer" || cmd == "row") {
    if (!need(3) || !op(1, a)) return false;
    WireTags tags;
    if (!ParseTags(w, 2, tags, error)) return false;
    // Fetched after the tags have parsed, so a bad line adds no entry. The peer gets the whole
    // script built so far: after "answer LOGIN A=1" and "answer LOGIN B=2", with A and B standing
    // for tags, it holds both.
    AnswerScript& s = answers_[a];
    if (cmd == "answer") {
      for (const WireTag& t : tags) SetTag(s.tags, t.code, t.value);
    } else {
      // The first row creates the list, which keeps "no rows scripted" distinct from a list of
      // rows.
      if (!s.rows) s.rows.emplace();
      s.rows->push_back(std::move(tags));
    }
    peer_.ScriptAnswer(a, s);
  } else if (cmd == "clear") {
    // Both sides are emptied; otherwise the next answer or row would bring back the old tags.
    answers_.clear();
    peer_.ClearScripts();
  } else if (cmd == "silence") {
    if (!need(2)) return false;
    if (w[1] == "none")
      peer_.SetSilence(Silence::kNone);
    else if (w[1] == "answers")
      peer_.SetSilence(Silence::kNoAnswers);
    else if (w[1] == "all")
      peer_.SetSilence(Silence::kAll);
    else
      return error = "silence: none, answers or all", false;
  } else if (cmd == "max-answer-body") {
    if (!need(2) || !number(1, a)) return false;
    peer_.SetMaxAnswerBody(a);
  } else if (cmd == "public-address") {
    if (!need(2)) return false;
    peer_.SetPublicAddress(w[1]);
  } else if (cmd == "heartbeat") {
    if (!need(2) || !number(1, a)) return false;
    peer_.SetHeartbeat(a, w.size() > 2 ? w[2] : std::string(kHeartbeatBody));
  } else if (cmd == "login-push") {
    if (!need(3) || !number(1, a) || !op(2, b)) return false;
    WireTags tags;
    if (!ParseTags(w, 3, tags, error)) return false;
    peer_.AddLoginPush(std::chrono::milliseconds(a), b, std::move(tags));
  } else if (cmd == "push") {
    if (!need(2) || !op(1, a)) return false;
    WireTags tags;
    if (!ParseTags(w, 2, tags, error)) return false;
    peer_.Push(a, tags);
  } else if (cmd == "logout-noti") {
    if (!need(3) || !number(1, a)) return false;
    peer_.PushLogoutNoti(ansi(w[2]), a);
  } else if (cmd == "raw") {
    if (!need(2)) return false;
    peer_.PushRaw(Unescape(w[1]));
  } else if (cmd == "disconnect") {
    // Without an argument, a is still 0 and that is what the peer receives.
    if (w.size() > 1 && !number(1, a)) return false;
    peer_.Disconnect(a);
  } else if (cmd == "client-login-refuse") {
    if (!need(2)) return false;
    peer_.RefuseClientLogin(w[1]);
  } else if (cmd == "client-login-reply") {
    if (!need(2)) return false;
    peer_.SetClientLoginReply(w[1]);
  } else if (cmd == "voice" || cmd == "page") {
    std::string data;
    // The file is read when the command runs, and its contents are handed to the peer.
    if (!need(3) || !file(2, data)) return false;
    if (cmd == "voice")
      peer_.AddVoiceFile(w[1], std::move(data));
    else
      peer_.SetPage(w[1], std::move(data));
  } else {
    // The caller may pass in text from an earlier failure. A behaviour that returns true has
    // claimed the command, and success is then judged by error being empty, so old text would turn
    // success into failure.
    error.clear();
    for (const auto& b : peer_.Behaviours()) {
      if (b->Script(w, error)) return error.empty();
    }
    error = "unknown command " + cmd;
    return false;
  }
  return true;
}

bool GatewayScript::LoadFile(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  const std::size_t slash = path.rfind('/');
  // Set before the lines run, because voice and page resolve names against it. It stays set
  // afterwards, so later Apply calls use the same folder.
  base_dir_ = slash == std::string::npos ? "" : path.substr(0, slash);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    // getline strips only '\n'; this removes the rest of a CRLF ending.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!Apply(line, error)) {
      // Lines count from 1, blank ones included. Commands before the failing line stay in effect.
      error = path + ":" + std::to_string(n) + ": " + error;
      return false;
    }
  }
  return true;
}

}  // namespace sim

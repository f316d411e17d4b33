/*
 * Builds one complete protocol document as a byte string from a command and its values. The
 * command picks a row of a constant table, and BuildDocument copies that row's text between the
 * shared opening and the closing root tag, replacing each placeholder with the next value after
 * XmlEscape. The number of values is checked before anything is copied and the length once
 * everything is in place, so the caller gets a whole document or nullopt.
 */
#include "capclient/cap_document.h"

#include <vector>

#include "capclient/cap_text.h"

namespace drovel {

namespace {

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<CapDocument protocol=\"CAP\" "
    "version=\"12.0\">";

struct Template {
  CapCommand command;
  // Must equal the number of placeholders in text. BuildDocument checks the caller's list against
  // this number and then takes one value per placeholder it finds, so a row that states fewer than
  // its text holds would read past the end of the list.
  int values;             // number of %s
  // The last line has no CR LF of its own, because BuildDocument adds it for every row alike.
  std::string_view text;  // lines joined by CR LF
};

// Joins CR LF to x by literal concatenation, so x must be a string literal.
#define L(x) x "\r\n"
constexpr Template kTemplates[] = {
    {CapCommand::kRegisterAuthentication, 2,
     L("<command commandType=\"registerAuthentication\">") L("<commandData>")
         L("<user userType=\"CallClient\">") L("<id>%s</id>") L("<applicationId>%s</applicationId>")
             L("</user>") L("</commandData>") "</command>"},
    {CapCommand::kRegisterRequest, 3,
     L("<command commandType=\"registerRequest\">") L("<commandData>") L(
         "<user userType=\"CallClient\">") L("<id>%s</id>") L("<securePassword>%s</securePassword>")
         L("<applicationId>%s</applicationId>") L("</user>") L("</commandData>") "</command>"},
    {CapCommand::kAcknowledgement, 3,
     L("<command commandType=\"acknowledgement\">") L("<commandData>")
         L("<user userType=\"CallClient\" userUid=\"%s\" id=\"%s\">")
             L("<message messageName=\"registerResponse\"/>") L("<applicationId>%s</applicationId>")
                 L("</user>") L("</commandData>") "</command>"},
    {CapCommand::kServerStatusRequest, 1,
     L("<command commandType=\"serverStatusRequest\"><commandData>")
         L("<user userType=\"CallClient\" userUid=\"%s\"/>") L("</commandData>") "</command>"},
    {CapCommand::kDial, 2,
     L("<command commandType=\"callAction\"><commandData>")
         L("<user userType=\"CallClient\" userUid=\"%s\">") L("<action actionType=\"Dial\">")
             L("<actionParam actionParamName=\"Number\">%s</actionParam>") L("</action>")
                 L("</user>") L("</commandData>") "</command>"},
    {CapCommand::kReDial, 1,
     L("<command commandType=\"callAction\"><commandData>")
         L("<user userType=\"CallClient\" userUid=\"%s\">") L("<action actionType=\"ReDial\">")
             L("</action>") L("</user>") L("</commandData>") "</command>"},
    {CapCommand::kHold, 2,
     L("<command commandType=\"callAction\"><commandData>")
         L("<user userType=\"CallClient\" userUid=\"%s\">") L("<action actionType=\"Hold\">")
             L("<actionParam actionParamName=\"CallId\">%s</actionParam>") L("</action>")
                 L("</user>") L("</commandData>") "</command>"},
    {CapCommand::kAnswer, 2,
     L("<command commandType=\"callAction\">") L("<commandData>")
         L("<user userType=\"CallClient\" userUid=\"%s\">") L("<action actionType=\"Answer\">")
             L("<actionParam actionParamName=\"CallId\">%s</actionParam>") L("</action>")
                 L("</user>") L("</commandData>") "</command>"},
    {CapCommand::kRelease, 2,
     L("<command commandType=\"callAction\">") L("<commandData>")
         L("<user userType=\"CallClient\" userUid=\"%s\">") L("<action actionType=\"Release\">")
             L("<actionParam actionParamName=\"CallId\">%s</actionParam>") L("</action>")
                 L("</user>") L("</commandData>") "</command>"},
};
#undef L

}  // namespace

std::optional<std::string> BuildDocument(CapCommand command,
                                         std::initializer_list<std::string_view> values) {
  const Template* t = nullptr;
  for (const Template& c : kTemplates)
    if (c.command == command) t = &c;
  if (!t || static_cast<int>(values.size()) != t->values) return std::nullopt;

  std::string out;
  out.reserve(kMaxDocumentBytes);
  out.append(kHead).append("\r\n");
  auto value = values.begin();
  std::string_view rest = t->text;
  // Searches what is left of the template, not the output, so a %s inside a value goes out as
  // plain text and takes no further value. p + 2 steps over the placeholder's two characters.
  for (std::size_t p; (p = rest.find("%s")) != std::string_view::npos; rest.remove_prefix(p + 2)) {
    out.append(rest.substr(0, p)).append(XmlEscape(*value++));
  }
  out.append(rest).append("\r\n").append(kCapDocumentEnd).append("\r\n");
  // Measured on the finished bytes, so the envelope and the growth from escaping count: 999 bytes
  // pass, 1000 do not.
  if (out.size() > kMaxDocumentBytes) return std::nullopt;
  return out;
}

}  // namespace drovel

/*
 * Checks BuildDocument byte for byte, since the receiver sees exactly these bytes. One test spells
 * out a whole document, envelope included; a parameterised one compares the command lines of
 * several call actions and the status request, adding the same envelope around each expectation.
 * The last test covers the refusals: a document over the size limit and a list with the wrong
 * number of values.
 */
#include "capclient/cap_document.h"

#include <gtest/gtest.h>

#include <string>

namespace drovel {
namespace {

TEST(CapDocumentTest, EnvelopeAndCommandLinesAreByteExact) {
  const auto doc = BuildDocument(CapCommand::kRegisterAuthentication, {"alice", "app1"});
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc,
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
            "<CapDocument protocol=\"CAP\" version=\"12.0\">\r\n"
            "<command commandType=\"registerAuthentication\">\r\n"
            "<commandData>\r\n"
            "<user userType=\"CallClient\">\r\n"
            "<id>alice</id>\r\n"
            "<applicationId>app1</applicationId>\r\n"
            "</user>\r\n"
            "</commandData>\r\n"
            "</command>\r\n"
            "</CapDocument>\r\n");
}

struct LineCase {
  CapCommand command;
  // Must hold one or two values. With any other count FillsTheTemplate builds nothing and its
  // ASSERT_TRUE fails.
  std::vector<std::string> values;
  // Ends without CR LF, because the test adds the line end together with the closing root tag.
  const char* expected;  // the command lines
};

class CommandLinesTest : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLinesTest, FillsTheTemplate) {
  const auto& p = GetParam();
  std::optional<std::string> doc;
  // An initializer_list cannot be made from a vector whose size is known at run time, hence one
  // call per size. The views passed point into the parameter's strings, which outlive the call.
  if (p.values.size() == 1) doc = BuildDocument(p.command, {p.values[0]});
  if (p.values.size() == 2) doc = BuildDocument(p.command, {p.values[0], p.values[1]});
  ASSERT_TRUE(doc);
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<CapDocument protocol=\"CAP\" "
      "version=\"12.0\">\r\n";
  EXPECT_EQ(*doc, head + p.expected + "\r\n</CapDocument>\r\n");
}

// The line breaks differ between rows and are part of what is compared: Dial, ReDial, Hold and the
// status request open with two tags on one line, while Release puts them on two.
INSTANTIATE_TEST_SUITE_P(
    Actions, CommandLinesTest,
    testing::Values(LineCase{CapCommand::kDial,
                             {"u1", "0101234"},
                             "<command commandType=\"callAction\"><commandData>\r\n"
                             "<user userType=\"CallClient\" userUid=\"u1\">\r\n"
                             "<action actionType=\"Dial\">\r\n"
                             "<actionParam actionParamName=\"Number\">0101234</actionParam>\r\n"
                             "</action>\r\n</user>\r\n</commandData>\r\n</command>"},
                    LineCase{CapCommand::kReDial,
                             {"u1"},
                             "<command commandType=\"callAction\"><commandData>\r\n"
                             "<user userType=\"CallClient\" userUid=\"u1\">\r\n"
                             "<action actionType=\"ReDial\">\r\n"
                             "</action>\r\n</user>\r\n</commandData>\r\n</command>"},
                    LineCase{CapCommand::kRelease,
                             {"u1", "c9"},
                             "<command commandType=\"callAction\">\r\n<commandData>\r\n"
                             "<user userType=\"CallClient\" userUid=\"u1\">\r\n"
                             "<action actionType=\"Release\">\r\n"
                             "<actionParam actionParamName=\"CallId\">c9</actionParam>\r\n"
                             "</action>\r\n</user>\r\n</commandData>\r\n</command>"},
                    LineCase{CapCommand::kServerStatusRequest,
                             {"u1"},
                             "<command commandType=\"serverStatusRequest\"><commandData>\r\n"
                             "<user userType=\"CallClient\" userUid=\"u1\"/>\r\n"
                             "</commandData>\r\n</command>"},
                    // Host values are escaped, so they cannot add elements.
                    LineCase{
                        CapCommand::kHold,
                        {"u1", "c1</actionParam><x>"},
                        "<command commandType=\"callAction\"><commandData>\r\n"
                        "<user userType=\"CallClient\" userUid=\"u1\">\r\n"
                        "<action actionType=\"Hold\">\r\n"
                        "<actionParam actionParamName=\"CallId\">c1&lt;/actionParam&gt;&lt;x&gt;"
                        "</actionParam>\r\n"
                        "</action>\r\n</user>\r\n</commandData>\r\n</command>"}));

TEST(CapDocumentTest, RefusesWhatDoesNotFitAndWrongValueCounts) {
  // A Dial document with the uid u1 has 328 bytes besides the number. 800 digits make 1128 bytes,
  // over the limit of 999, while the 500 digits of the next line make 828 and fit.
  EXPECT_FALSE(BuildDocument(CapCommand::kDial, {"u1", std::string(800, '1')}));
  EXPECT_TRUE(BuildDocument(CapCommand::kDial, {"u1", std::string(500, '1')}));
  // Refused for its count and not its size: Dial's template takes two values.
  EXPECT_FALSE(BuildDocument(CapCommand::kDial, {"u1"}));
  // Escaping counts: 200 '&' become 1000 bytes.
  EXPECT_FALSE(BuildDocument(CapCommand::kHold, {"u1", std::string(200, '&')}));
}

}  // namespace
}  // namespace drovel

/*
 * Checks parseDescription from both sides: what a good description turns into, and which message a
 * bad one raises. Good input is compared list by list against the payload, and the sample is also
 * compared with a stored payload through the writer and the reader. Bad input has to throw
 * DescriptionError, whose text is matched against "name:line: message". Most inputs are short
 * inline texts with kCodes appended last, because codes placed in front would shift the line
 * numbers that source locations and messages contain.
 */
#include "tools/scriptbuild/script_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/script/web_media.h"
#include "tools/scriptbuild/script_builder.h"

namespace scriptbuild {
namespace {

using Lines = std::vector<std::string>;

/// The two codes every description needs, to go after its statements.
const std::string kCodes =
    "product-code {6F9619FF-8B86-D011-B42D-00C04FC964FF}\n"
    "revision-code {0B2E5A71-3C44-4E1F-9A0D-5D7C21E8F0A3}\n";

std::string fixture(const char* name) {
  return readHostFile(std::string(SCRIPTBUILD_SOURCE_DIR) + "/testdata/" + name);
}

// Comparing both the written text and the parsed structure covers the writer and the reader
// against one stored file. The source name passed here matters: it becomes part of each default
// source location, so another name could change the payload.
TEST(ScriptDescription, SampleBuildsTheGoldenPayload) {
  setup::ScriptPayload p = parseDescription(fixture("sample.setup-script"), "sample.setup-script");
  EXPECT_EQ(fixture("sample.payload"), setup::writeScriptPayload(p));
  EXPECT_EQ(p, setup::readScriptPayload(fixture("sample.payload")));
}

TEST(ScriptDescription, StatementsAndTheirDefaults) {
  setup::ScriptPayload p = parseDescription(
      "statement Set Variable\n"
      "  param  two blanks kept \n"
      "  param\n"
      "statement End\n"
      "statement If\n"
      "  guid {aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}\n"
      "  disabled\n"
      "  param X\n"
      "  header 0000ABCD\n" +
          kCodes,
      "t.setup-script");
  // The name, GUID, flag, media and source lists run in parallel, one entry per statement, so a
  // statement without a value still needs its empty entry.
  EXPECT_EQ((Lines{"Set Variable", "End", "If"}), p.statementNames.lines());
  EXPECT_EQ((Lines{defaultStatementGuid(0), defaultStatementGuid(1),
                   "{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}"}),
            p.statementGuids.lines());
  // The number in the GUID is the index plus one, so statement 0 ends in 1.
  EXPECT_EQ("{00000000-0000-4000-8000-000000000001}", defaultStatementGuid(0));
  // "End" reads no parameters and is given none: no record. "If" reads
  // four: the three it was not given are written empty.
  EXPECT_EQ((Lines{defaultStatementGuid(0), " two blanks kept ", "",
                   "{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}", "X", "", "", ""}),
            p.parameterRecords.lines());
  EXPECT_EQ((Lines{"", "", "C"}), p.statementFlags.lines());
  EXPECT_EQ((Lines{"", "", ""}), p.mediaLocations.lines());
  EXPECT_EQ((Lines{"t.setup-script*0", "t.setup-script*3", "t.setup-script*4"}),
            p.sourceLocations.lines());
  // Only a statement with a header appears here, as the header followed by the statement's 0-based
  // index; "If" is the third statement, hence 2.
  EXPECT_EQ((Lines{"0000ABCD", "2"}), p.commandHeaders.lines());
  EXPECT_EQ(1, p.mediaCacheMode);
  EXPECT_EQ(1252, p.archiveCodePage);
  EXPECT_EQ("FALSE", p.languageChoice);
}

TEST(ScriptDescription, WebMediaDescriptorIsStoredScrambled) {
  setup::ScriptPayload p = parseDescription(
      "web-media Block 1 = https://host/a.7zip;password=p w\n"
      "web-media-scrambled offline = 0A1B\n" +
      kCodes);
  // Two blocks give four entries, a name and a value for each. The lookups below use another
  // letter case than the description, so they also check that block names match regardless of
  // case.
  ASSERT_EQ(4u, p.webMediaBlocks.size());
  std::string stored = setup::GetWebMediaBlockValue(p.webMediaBlocks, "block 1");
  EXPECT_EQ(std::string::npos, stored.find("password"));
  EXPECT_EQ("https://host/a.7zip;password=p w", setup::DescrambleText(stored).reveal());
  EXPECT_EQ("0A1B", setup::GetWebMediaBlockValue(p.webMediaBlocks, "OFFLINE"));
}

TEST(ScriptDescription, MistakesNameTheirLine) {
  struct Case {
    std::string text;
    const char* message;
  };
  // Numbers out of range get the same message as text that is no number. A repeated GUID is
  // reported at the second statement's keyword line, 3, and not at its guid line, 4. In the "Apply
  // Changes" case the parameter equals the default GUID of the statement after it, so the check
  // has to know the GUIDs of later statements too.
  const Case cases[] = {
      {"tittle X", "d:1: unknown keyword \"tittle\""},
      {"; note\nparam X", "d:2: \"param\" before the first statement"},
      {"statement If\nguid {1234}", "d:2: guid is not a GUID"},
      {"title A\ntitle B", "d:2: \"title\" given twice"},
      {"media-mode one", "d:1: media-mode: \"one\" is not a decimal number"},
      {"media-mode 99999999999", "d:1: media-mode: \"99999999999\" is not a decimal number"},
      {"product-code 1", "d:1: product-code is not a GUID"},
      {"constant NAME=VALUE", "d:1: constant wants NAME = VALUE"},
      {"component A = big", "d:1: component size: \"big\""},
      {"media-file 1 2 a.txt", "d:1: media-file ids are 8 hexadecimal digits"},
      {"native-file 00000001 0000000A", "d:1: native-file wants two ids and a name"},
      {"line 16 3", "d:1: line: item 16 is not a list"},
      {"statement If\nheader XYZ", "d:2: header wants 8 hexadecimal digits"},
      {"statement\n", "d:1: statement wants a name"},
      {"statement Comment\n guid {11111111-2222-3333-4444-555555555555}\nstatement End\n"
       " guid {11111111-2222-3333-4444-555555555555}\n",
       "d:3: the GUID {11111111-2222-3333-4444-555555555555} is given to two statements"},
      // Names compare exactly, as the interpreter dispatches them.
      {"statement Comment\nstatement Instal Files\n", "d:2: unknown statement \"Instal Files\""},
      {"statement set variable\n", "d:1: unknown statement \"set variable\""},
      {"revision-code \n", "d:1: revision-code is not a GUID in braces: \"\""},
      {"revision-code ..\\..\\Windows\n", "d:1: revision-code is not a GUID"},
      // A parameter equal to a statement's GUID would start that
      // statement's record, in any letter case.
      {"statement Apply Changes\nparam R\nparam {00000000-0000-4000-8000-000000000002}\n"
       "statement Set Variable\nparam X\nparam -1\n",
       "d:3: parameter 2 of \"Apply Changes\" is a statement's GUID"},
      {"statement Comment\nparam {AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE}\n"
       "statement End\nguid {aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}\n",
       "d:2: parameter 1 of \"Comment\" is a statement's GUID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseDescription(c.text + "\n" + kCodes, "d");
      ADD_FAILURE() << "accepted";
    } catch (const DescriptionError& e) {
      // Position 0 means the message begins with the expected text, so a case may leave out the
      // end of a long message.
      EXPECT_EQ(0u, std::string(e.what()).find(c.message)) << e.what();
    }
  }
}

TEST(ScriptDescription, ADescriptionWithoutItsCodesIsRefused) {
  // The installer cache and the instance lock are named by the codes.
  const std::pair<std::string, std::string> cases[] = {
      {"statement Comment\nproduct-code {6F9619FF-8B86-D011-B42D-00C04FC964FF}\n",
       "d: no revision-code (a GUID in braces)"},
      {"revision-code {0B2E5A71-3C44-4E1F-9A0D-5D7C21E8F0A3}\n",
       "d: no product-code (a GUID in braces)"},
  };
  // These texts go in without kCodes, and the whole message is compared. It has no line number
  // because a missing field belongs to no line.
  for (const auto& [text, message] : cases) {
    try {
      parseDescription(text, "d");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const DescriptionError& e) {
      EXPECT_EQ(message, e.what());
    }
  }
}

TEST(ScriptDescription, LabelsAndPlugInStatementsAreKnownNames) {
  // "Register Printer" is used one line before plugin-statement declares it, so a name can be
  // judged unknown only after the whole description has been read.
  setup::ScriptPayload p = parseDescription(
      "statement Label\nparam A\nstatement Register Printer\nplugin-statement Register Printer\n" +
      kCodes);
  EXPECT_EQ((Lines{"Label", "Register Printer"}), p.statementNames.lines());
  // The plug-in statement gets its parameter text and its library, empty.
  EXPECT_EQ((Lines{defaultStatementGuid(0), "A", defaultStatementGuid(1), "", ""}),
            p.parameterRecords.lines());
}

}  // namespace
}  // namespace scriptbuild

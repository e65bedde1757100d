/*
 * Checks the parsing, lookup and edit rules against INI texts with mixed line ends, duplicates and
 * stray lines. The read cases share one sample text. The edit cases are a table of before and
 * after texts, each run on a fresh document, and they compare the whole text, so a change to a
 * byte that should have stayed fails too. The last test chains several edits on one document to
 * show that lookups follow the changes.
 */
#include "platform/profile/profile_document.h"

#include <gtest/gtest.h>

namespace platform::profile {
namespace {

// Comments, blank lines, odd spacing, quotes, duplicates and all three line
// ends, as hand-edited files have them.
const std::string kSample =
    "; settings written by hand\r\n"
    "key0=before any section\r\n"
    "\r\n"
    "[PORTA]\r\n"
    "ComPort = 3 \r\n"
    "  LanAdd=\t192.168.1.10\t\n"
    "PID=\"0A1B\"\r"
    "Quoted='single'\r\n"
    "Mixed=\"open'\r\n"
    "Lone=\"\r\n"
    "Empty=\r\n"
    "Spaced = \"  padded  \"\r\n"
    "Comment=value ; not a comment\r\n"
    "justtext\r\n"
    "  ;Hidden=1\r\n"
    "\r\n"
    "[porta]\r\n"
    "ComPort=9\r\n"
    "Extra=1\r\n"
    "[Trace Lines] ; note\r\n"
    "ComPort=1\r\n"
    "comport=2\r\n"
    "[ Blank Name ]\r\n"
    "k=v\r\n"
    "[Sezione \xC8]\r\n"
    "Chiave=\xE8\r\n"
    "[]\r\n"
    "=nameless\r\n"
    "[Bad\r\n"
    "x=y";

// An empty value and std::nullopt are different answers: the first is a key found with nothing
// after its "=", the second a missing section or key.
struct ReadCase {
  const char* section;
  const char* key;
  std::optional<std::string> value;
};

TEST(ProfileDocument, ReadsValuesTheWindowsWay) {
  // Spaced keeps its inner blanks because trimming stops at the quotes and nothing is trimmed
  // after they come off.
  const ReadCase cases[] = {
      {"PORTA", "ComPort", "3"},
      {"porta", "COMPORT", "3"},                      // names ignore case
      {" PORTA ", "ComPort\t", "3"},                  // blanks around asked names
      {"PORTA", "LanAdd", "192.168.1.10"},            // tabs trimmed, LF end
      {"PORTA", "PID", "0A1B"},                       // CR end, quotes removed
      {"PORTA", "Quoted", "single"},                  // single quotes too
      {"PORTA", "Mixed", "\"open'"},                  // quotes must match
      {"PORTA", "Lone", "\""},                        // one quote is no pair
      {"PORTA", "Empty", ""},                         // found, empty
      {"PORTA", "Spaced", "  padded  "},              // blanks inside quotes stay
      {"PORTA", "Comment", "value ; not a comment"},  // no comments after values
      {"PORTA", "justtext", std::nullopt},            // no "=": not a key
      {"PORTA", ";Hidden", std::nullopt},             // a comment
      {"PORTA", "Hidden", std::nullopt},
      {"PORTA", "Extra", std::nullopt},    // only the first [PORTA] is searched
      {"Trace Lines", "COMPORT", "1"},     // first of duplicate keys
      {"Blank Name", "k", "v"},            // blanks inside brackets
      {"SEZIONE \xE8", "chiave", "\xE8"},  // code-page case folding
      {"", "", "nameless"},                // "[]" and "=value"
      {"", "x", "y"},                      // "[Bad" is not a header
      {"", "key0", std::nullopt},          // before any section
      {"Bad", "x", std::nullopt},
      {"Missing", "ComPort", std::nullopt},
  };
  ProfileDocument doc(kSample);
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(c.value, doc.value(c.section, c.key));
  }
}

TEST(ProfileDocument, ListsSectionsAndKeys) {
  ProfileDocument doc(kSample);
  EXPECT_EQ(
      (std::vector<std::string>{"PORTA", "porta", "Trace Lines", "Blank Name", "Sezione \xC8"}),
      doc.sectionNames());
  // The list stops at the second [porta] header, so Extra is absent; justtext and the Hidden line
  // are not keys.
  EXPECT_EQ((std::vector<std::string>{"ComPort", "LanAdd", "PID", "Quoted", "Mixed", "Lone",
                                      "Empty", "Spaced", "Comment"}),
            doc.keyNames("Porta"));
  EXPECT_EQ((std::vector<std::string>{"ComPort", "comport"}), doc.keyNames("trace lines"));
  // The "=nameless" line is in this section too but has no name to list. "[Bad" did not start a
  // section, so x still belongs to "[]".
  EXPECT_EQ((std::vector<std::string>{"x"}), doc.keyNames(""));
  EXPECT_TRUE(doc.keyNames("Missing").empty());
  EXPECT_TRUE(doc.hasSection("blank name"));
  EXPECT_FALSE(doc.hasSection("Bad"));
}

TEST(ProfileDocument, ByteOrderMarkIsSkipped) {
  ProfileDocument doc("\xEF\xBB\xBF[a]\r\nk=1\r\n");
  EXPECT_EQ("1", doc.value("A", "K"));
  // The header's line begins at offset 0, mark included, so the removal has to start at offset 3
  // to leave the mark in place.
  EXPECT_TRUE(doc.removeSection("a"));
  EXPECT_EQ("\xEF\xBB\xBF", doc.text());
}

TEST(ProfileDocument, WriteChangesOnlyItsLine) {
  ProfileDocument doc(kSample);
  EXPECT_TRUE(doc.setValue("porta", "lanadd", "10.0.0.1"));
  std::string expected = kSample;
  // Replaces the first match only. The searched text must occur in expected, or replace gets npos
  // as its position and throws.
  auto replaceOnce = [&expected](std::string_view from, std::string_view to) {
    expected.replace(expected.find(from), from.size(), to);
  };
  // The line is rebuilt from the trimmed name and the new value, so the leading blanks and both
  // tabs go, while its LF stays.
  replaceOnce("  LanAdd=\t192.168.1.10\t", "LanAdd=10.0.0.1");
  EXPECT_EQ(expected, doc.text());

  // Trace Lines holds ComPort=1 and comport=2, and only the first changes. The LanAdd edit has
  // already moved the later lines, so this also needs offsets from a new parse.
  EXPECT_TRUE(doc.setValue("Trace Lines", "ComPort", "7"));
  replaceOnce("ComPort=1", "ComPort=7");
  EXPECT_EQ(expected, doc.text());
}

enum class Op { set, removeKey, removeSection };

// key and value are null where op does not use them.
struct EditCase {
  const char* name;
  const char* before;
  Op op;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
  bool changed;
};

// Added lines end with CR LF even in an LF text. In NewSectionOnNewLine, "[A]\nk=1" is 7 bytes
// with no final line end, so CR LF is put first and the new header starts at offset 9.
const EditCase kEdits[] = {
    {"UpdateKeepsSpellingAndLineEnd", "; c\r\n[PORTA]\r\nComPort = 3 \r\n\r\nLanAdd=1\r\n", Op::set,
     "porta", "COMPORT", "5", "; c\r\n[PORTA]\r\nComPort=5\r\n\r\nLanAdd=1\r\n", true},
    {"SameValueLeavesLineAlone", "[A]\r\nk = 3 \r\n", Op::set, "A", "k", "3", "[A]\r\nk = 3 \r\n",
     false},
    {"ValueWrittenAsGiven", "[A]\r\nk=3\r\n", Op::set, "A", "k", " \"v\" ", "[A]\r\nk= \"v\" \r\n",
     true},
    {"LfFileKeepsItsEnds", "[A]\nk=1\nj=2\n", Op::set, "A", "k", "5", "[A]\nk=5\nj=2\n", true},
    {"NewKeyAfterLastKeyLine", "[A]\r\nk=1\r\n; about B\r\n\r\n[B]\r\nx=1\r\n", Op::set, "a", "n",
     "2", "[A]\r\nk=1\r\nn=2\r\n; about B\r\n\r\n[B]\r\nx=1\r\n", true},
    {"NewKeyAfterHeaderWhenNoKeys", "[A]\r\n; only a comment\r\n[B]\r\n", Op::set, "A", "n", "2",
     "[A]\r\nn=2\r\n; only a comment\r\n[B]\r\n", true},
    {"NewKeyAtEndWithoutLineEnd", "[A]\r\nk=1", Op::set, "A", "n", "2", "[A]\r\nk=1\r\nn=2\r\n",
     true},
    {"NewKeyGoesToFirstOfDuplicateSections", "[A]\r\nk=1\r\n[a]\r\nn=1\r\n", Op::set, "A", "n", "2",
     "[A]\r\nk=1\r\nn=2\r\n[a]\r\nn=1\r\n", true},
    {"FirstOfDuplicateKeysChanges", "[A]\r\nk=1\r\nk=2\r\n", Op::set, "A", "K", "3",
     "[A]\r\nk=3\r\nk=2\r\n", true},
    {"NewSectionAtEnd", "[A]\r\nk=1\r\n\r\n", Op::set, " B ", " x ", "y",
     "[A]\r\nk=1\r\n\r\n[B]\r\nx=y\r\n", true},
    {"NewSectionOnNewLine", "[A]\nk=1", Op::set, "B", "x", "y", "[A]\nk=1\r\n[B]\r\nx=y\r\n", true},
    {"NewSectionInEmptyText", "", Op::set, "B", "x", "y", "[B]\r\nx=y\r\n", true},
    {"RemoveKeyEveryCopyInFirstSection", "[A]\r\nk=1\r\n;c\r\nK = 2\r\nj=3\r\n[a]\r\nk=9\r\n",
     Op::removeKey, "a", "k", nullptr, "[A]\r\n;c\r\nj=3\r\n[a]\r\nk=9\r\n", true},
    {"RemoveLastKeyWithoutLineEnd", "[A]\r\nj=1\r\nk=1", Op::removeKey, "A", "k", nullptr,
     "[A]\r\nj=1\r\n", true},
    {"RemoveMissingKey", "[A]\r\nk=1\r\n", Op::removeKey, "A", "j", nullptr, "[A]\r\nk=1\r\n",
     false},
    {"RemoveSectionEveryCopy", "; top\r\n[A]\r\nk=1\r\n\r\n;c\r\n[B]\r\nx=1\r\n[a]\r\nk=2",
     Op::removeSection, "A", nullptr, nullptr, "; top\r\n[B]\r\nx=1\r\n", true},
    {"RemoveMissingSection", "[A]\r\nk=1\r\n", Op::removeSection, "B", nullptr, nullptr,
     "[A]\r\nk=1\r\n", false},
};

class ProfileDocumentEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(ProfileDocumentEdit, ChangesOnlyWhatItIsAbout) {
  const EditCase& c = GetParam();
  ProfileDocument doc(c.before);
  // Only the chosen branch is evaluated. That matters because a null key or value must not be
  // turned into a string_view, which needs a valid C string.
  bool changed = c.op == Op::set         ? doc.setValue(c.section, c.key, c.value)
                 : c.op == Op::removeKey ? doc.removeKey(c.section, c.key)
                                         : doc.removeSection(c.section);
  EXPECT_EQ(c.changed, changed);
  EXPECT_EQ(c.after, doc.text());
}

// The row's name becomes part of the test's name, so it must be unique and keep to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileDocumentEdit, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileDocument, EditsReadBack) {
  ProfileDocument doc("[A]\r\nk=1\r\nk=2\r\n");
  // n lands after k=2, the last key line, so the section reads k=1, k=2, n=x until both copies of
  // k are removed.
  doc.setValue("A", "n", "x");
  doc.setValue("B", "m", "'q'");
  EXPECT_EQ("x", doc.value("A", "N"));
  // The quotes are stored in the text and come off only on reading.
  EXPECT_EQ("q", doc.value("b", "m"));
  doc.removeKey("A", "k");
  EXPECT_EQ(std::nullopt, doc.value("A", "k"));  // no duplicate shows up
  doc.removeSection("b");
  EXPECT_FALSE(doc.hasSection("B"));
  EXPECT_EQ("[A]\r\nn=x\r\n", doc.text());
}

}  // namespace
}  // namespace platform::profile

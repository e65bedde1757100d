/*
 * Runs short scripts of file statements against files put into a bench's machine, then checks what
 * the script said, which variables it left, what was traced and which files remain. Most tests
 * walk a table of cases and build a new bench for each, because a run keeps state such as the file
 * open for reading. Failures are looked for in two places: a statement that fails the script shows
 * up in the reported errors, while one that only gives up on a file leaves a trace line. The
 * recursive delete tests share a fixture whose tree mixes matching files, other files and links
 * that lead outside it.
 */
#include "setup/statements/file_content_statements.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "platform/winpath/deep_chain_test_util.h"
#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

namespace wp = platform::winpath;

/// A silent run whose failing statement is reported, not shown.
struct ContentBench : StatementBench {
  ContentBench() { globals.variables.setSilentMode(true); }
  // Returns the text of the script's Say statements, each followed by one space, which is why the
  // expected strings end in a space. A failing statement ends the script, so a Say after it adds
  // nothing.
  std::string runSaying(const std::vector<std::string>& script) {
    load(script);
    run();
    return said;
  }
};

// The bars separate the statement's name from its parameters: the path, the variable for the line
// (L) and the one for the end mark (E).
const char* const kRead = "Read from Text File|C:\\KR\\t.txt|L|E";
const char* const kReadAll = "Read from Text File|#READALL\\C:\\KR\\t.txt|L|E";
const char* const kSay = "Say|$L$/$E$";

TEST(ReadFromTextFileTest, TheReaderSequence) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: no file
    std::vector<std::string> steps;
    const char* said;
  };
  // The end is reported together with the last line, not by a read after it: of three lines the
  // third read gives c/TRUE, and the fourth starts again at a. An LF alone breaks a line, but a CR
  // alone does not, so "b\rc" stays one line. In the write case the second read only reports the
  // end and leaves L at "a"; the third opens the file anew. The "keep" cases show that L is
  // untouched when there is no line to give.
  const Case cases[] = {
      {"a fourth read of three lines restarts",
       "a\r\nb\nc",
       {kRead, kSay, kRead, kSay, kRead, kSay, kRead, kSay},
       "a/FALSE b/FALSE c/TRUE a/FALSE "},
      {"an empty file", "", {"Set|L|keep", kRead, kSay}, "keep/TRUE "},
      {"no file", nullptr, {"Set|L|keep", kRead, kSay}, "keep/TRUE "},
      {"no file, the line's variable new", nullptr, {kRead, kSay}, "/TRUE "},
      {"all remaining lines after one read",
       "a\r\nb\rc\r\n",
       {kRead, kSay, kReadAll, kSay},
       "a/FALSE b\r\nc/TRUE "},  // Say shows the value expanded
      {"all lines, an empty one among them", "a\r\n\r\nc", {kReadAll, kSay}, "a\r\n\r\nc/TRUE "},
      {"write then read",
       "a\r\nb\r\n",
       {kRead, kSay, "Write to Text File|C:\\KR\\t.txt|z", kRead, kSay, kRead, kSay},
       "a/FALSE a/TRUE a/FALSE "},
      {"another path starts over",
       "a\r\nb\r\n",
       {kRead, "Read from Text File|C:\\KR\\u.txt|L|E", kRead, kSay},
       "a/FALSE "},
      {"the same path in another case goes on",
       "a\r\nb\r\n",
       {kRead, "Read from Text File|c:\\kr\\T.TXT|L|E", kSay},
       "b/TRUE "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContentBench b;
    if (c.content) b.machine.put("drive_c/KR/t.txt", c.content);
    // The second file is there in every case, though only the case that changes paths reads it.
    b.machine.put("drive_c/KR/u.txt", "u\r\n");
    EXPECT_EQ(c.said, b.runSaying(c.steps));
    // A missing or empty file counts as the end, not as an error, so nothing may be reported.
    EXPECT_TRUE(b.reported.empty());
  }
}

TEST(ReadFromTextFileTest, ALongLineAndACarriageReturnAtTheEndOfAChunk) {
  ContentBench b;
  // With 4095 characters before it, the CR is byte 4096 and its LF byte 4097. A reader that takes
  // 4096 bytes at a time meets the pair split in two, and must neither keep the CR in the line nor
  // see an extra empty line.
  std::string longLine(4095, 'x');
  b.machine.put("drive_c/KR/t.txt", longLine + "\r\nnext");
  EXPECT_EQ(longLine + "/FALSE next/TRUE ", b.runSaying({kRead, kSay, kRead, kSay}));
}

TEST(ReadFromTextFileTest, WhatIsLongerThanAValueMayBeIsTheStatementsError) {
  // A line, or all remaining lines, past 16 MiB; and lines whose breaks
  // would grow past it once each is "$NEWLINE$".
  const std::string bound(16 * 1024 * 1024, 'x');
  struct Case {
    const char* what;
    std::string content;
    const char* read;
  };
  // The first line is one byte over the bound. In the second case the first line just fits, and
  // the joined rest goes over. The third file has only 2 MiB, but each break becomes the nine
  // characters of "$NEWLINE$", about 18 MiB in all.
  const Case cases[] = {
      {"one line", bound + "x\r\n", kRead},
      {"every line", bound + "\r\nx", kReadAll},
      {"line breaks", std::string(2 * 1024 * 1024, '\n'), kReadAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContentBench b;
    b.machine.put("drive_c/KR/t.txt", c.content);
    EXPECT_EQ("", b.runSaying({c.read, kSay}));
    ASSERT_EQ(1u, b.reported.size());
    EXPECT_NE(std::string::npos, b.reported[0].find("past the bound of 16 MiB")) << b.reported[0];
  }
}

TEST(WriteToTextFileTest, LinesAddedFirstOrLastWithWindowsLineEnds) {
  ContentBench b;
  // The file does not exist at first, so the first write creates it. The empty third parameter of
  // the second write counts as false and adds "three" at the end; $F$ expands to true and puts
  // "one" in front.
  b.runSaying({"Set|W|two", "Write to Text File|C:\\KR\\w.txt|$W$|FALSE",
               "Write to Text File|C:\\KR\\w.txt|three|", "Set|F|true",
               "Write to Text File|C:\\KR\\w.txt|one|$F$"});
  EXPECT_EQ("one\r\ntwo\r\nthree\r\n", b.machine.hostRead("drive_c/KR/w.txt"));
  ContentBench again;  // a read-only file with LF line ends
  // The last line has no line end, so the result also shows that "b" gets one before "c" is added.
  again.machine.put("drive_c/KR/lf.txt", "a\nb");
  again.machine.fs().setAttributes("C:\\KR\\lf.txt", wp::FILE_ATTRIBUTE_READONLY);
  again.runSaying({"Write to Text File|C:\\KR\\lf.txt|c|FALSE"});
  EXPECT_EQ("a\r\nb\r\nc\r\n", again.machine.hostRead("drive_c/KR/lf.txt"));
  // The written file takes the old one's place without its read-only attribute; only the archive
  // attribute is left.
  EXPECT_EQ(wp::FILE_ATTRIBUTE_ARCHIVE, again.machine.fs().attributes("C:\\KR\\lf.txt"));
}

TEST(WriteToTextFileTest, AFileThatCannotBeReadIsLeftAlone) {
  ContentBench b;
  b.machine.put("drive_c/KR/held.txt", "precious\r\n");
  // The exclusive handle makes a file that exists but cannot be opened by the statement. It has to
  // live until the script has run.
  auto held = b.machine.fs().openExclusive("C:\\KR\\held.txt");
  b.runSaying({"Write to Text File|C:\\KR\\held.txt|x|FALSE",
               "Write to Text File|C:\\KR\\NoFolder\\n.txt|x|FALSE"});
  held.reset();
  EXPECT_EQ("precious\r\n", b.machine.hostRead("drive_c/KR/held.txt"));
  std::vector<std::string> remarks;
  // Other statements' trace lines are skipped, so the two remarks stand in the order of the two
  // writes.
  for (const std::string& line : b.engines.trace)
    if (line.find("<TextFile>") != std::string::npos) remarks.push_back(line);
  ASSERT_EQ(2u, remarks.size());
  EXPECT_NE(std::string::npos, remarks[0].find("C:\\KR\\held.txt cannot be read"));
  EXPECT_NE(std::string::npos, remarks[1].find("C:\\KR\\NoFolder\\n.txt cannot be written"));
  EXPECT_TRUE(b.reported.empty());
}

TEST(GetIniFileSettingsTest, Cases) {
  struct Case {
    const char* section;
    const char* key;
    const char* result;
  };
  const Case cases[] = {
      {"Main", "Key", "Value"},
      {"main", "KEY", "Value"},
      {"Main", "", ""},  // never the section's key names
      {"", "Key", ""},
      {"Main", "Other", ""},
      {"Paths", "Dir", "C:\\\\x"},  // the value as it stands
      {"Pa\\\\ths", "Dir", "p"},    // section and key read as paths: one backslash
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    ContentBench b;
    // The entry without a name, "=empty", is there so that an empty key would find something if it
    // were looked up. The last section has one backslash: the script's "Pa\\ths" is normalised to
    // "Pa\ths" and finds it, while the two backslashes in the value of Dir come back unchanged.
    b.machine.put(
        "drive_c/KR/app.ini",
        "[Main]\r\nKey = Value\r\n=empty\r\n[Paths]\r\nDir=C:\\\\x\r\n[Pa\\ths]\r\nDir=p\r\n");
    // R starts as "old", so an expected "" proves that the statement wrote the variable and did
    // not just skip it.
    b.runSaying({"Set|R|old", std::string("Get INI File Settings|R|C:\\KR\\app.ini|") + c.section +
                                  "|" + c.key});
    EXPECT_EQ(c.result, b.var("R"));
  }
  ContentBench missing;
  missing.runSaying({"Get INI File Settings|NEWVAR|C:\\KR\\none.ini|Main|Key"});
  // Even with no file to read, the result variable comes into being.
  EXPECT_TRUE(missing.globals.variables.VariableDefined("NEWVAR"));
}

TEST(XmlReadingStatementsTest, ParametersAndResults) {
  ContentBench b;
  b.xmlFiles.setting = "three$NEWLINE$two";
  // D and the element path hold doubled backslashes, and the recorded call must show single ones.
  // The attribute name arrives as "id", the value of A.
  b.runSaying({"Set|D|C:\\\\KR", "Set|A|id",
               "Get XML File Settings|$OUT$|$D$\\app.config|Config\\\\App|$A$"});
  EXPECT_EQ((std::vector<std::string>{"Read C:\\KR\\app.config Config\\App id"}), b.xmlFiles.calls);
  EXPECT_EQ("three$NEWLINE$two", b.var("$OUT$")) << "the name is taken as written";
  EXPECT_FALSE(b.globals.variables.VariableDefined("OUT"));

  ContentBench query;
  // Each node gives its markup, name, value and text in that order, matching kinds 0 to 3. The
  // element has an empty value and the attribute a filled one, which tells kinds 2 and 3 apart.
  query.xmlFiles.nodes = {{"<v>1</v>", "v", "", "1"}, {"k=\"a\"", "k", "a", "a"}};
  struct Case {
    const char* kind;
    const char* result;
  };
  // Empty texts are joined too: kind 7 gives "" for both nodes, so the separator alone remains.
  const Case cases[] = {{"0", "<v>1</v>$NEWLINE$k=\"a\""},
                        {"1", "v$NEWLINE$k"},
                        {"2", "$NEWLINE$a"},
                        {"3", "1$NEWLINE$a"},
                        {"7", "$NEWLINE$"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ContentBench q;
    q.xmlFiles.nodes = query.xmlFiles.nodes;
    q.runSaying({std::string("Evaluate XPath Query|C:\\KR\\a.xml|r + v|Q|") + c.kind});
    EXPECT_EQ(c.result, q.var("Q"));
    EXPECT_EQ("Query C:\\KR\\a.xml r + v", q.xmlFiles.calls.at(0));
  }
  ContentBench marked;
  marked.xmlFiles.nodes = query.xmlFiles.nodes;
  marked.runSaying({"Evaluate XPath Query|C:\\KR\\a.xml|r|$Q$|1"});
  EXPECT_EQ("v$NEWLINE$k", marked.var("$Q$")) << "the name is taken as written";
  EXPECT_FALSE(marked.globals.variables.VariableDefined("Q"));
  // A kind that is no number fails the statement, once there is a node.
  ContentBench none;
  // With no node selected the kind "x" is never parsed. Q is still overwritten with "", so Say
  // adds only its space.
  none.runSaying({"Set|Q|old", "Evaluate XPath Query|C:\\KR\\a.xml|r|Q|x", "Say|$Q$"});
  EXPECT_EQ(" ", none.said);
  EXPECT_TRUE(none.reported.empty());
  ContentBench bad;
  bad.xmlFiles.nodes = query.xmlFiles.nodes;
  bad.runSaying({"Evaluate XPath Query|C:\\KR\\a.xml|r|Q|x", "Say|never"});
  EXPECT_EQ("", bad.said);
  ASSERT_EQ(1u, bad.reported.size());
  EXPECT_NE(std::string::npos, bad.reported[0].find("'x' is not a valid integer value"));
}

class DeleteFilesRecursiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file :
         {"drive_c/Work/a.tmp", "drive_c/Work/keep.txt", "drive_c/Work/r.tmp",
          "drive_c/Work/sub/b.tmp", "drive_c/Work/sub/deeper/c.tmp", "drive_c/Work/mixed/d.tmp",
          "drive_c/Work/mixed/e.txt", "drive_c/Outside/x.tmp", "drive_c/Outside/y.txt"})
      b.machine.put(file, "x");
    b.machine.fs().setAttributes("C:\\Work\\r.tmp", wp::FILE_ATTRIBUTE_READONLY);
    // The read-only attribute on the link's target is a marker: if the delete cleared attributes
    // through the link, expectOutsideIntact would see it.
    b.machine.fs().setAttributes("C:\\Outside", wp::FILE_ATTRIBUTE_READONLY);
    link("drive_c/Outside", "drive_c/Work/link");
    // This link matches the mask and the folder link does not, so the first has to go as a file
    // and the second as a subfolder.
    link("drive_c/Outside/x.tmp", "drive_c/Work/x-link.tmp");
  }
  void link(const std::string& target, const std::string& name) {
    // A failed assertion here leaves only this helper; the test that called it goes on.
    ASSERT_EQ(0, ::symlink((b.machine.root() + "/" + target).c_str(),
                           (b.machine.root() + "/" + name).c_str()));
  }
  bool has(const std::string& relative) { return b.machine.hostExists(relative); }
  void expectOutsideIntact() {
    EXPECT_TRUE(has("drive_c/Outside/x.tmp"));
    EXPECT_TRUE(has("drive_c/Outside/y.txt"));
    EXPECT_EQ(wp::FILE_ATTRIBUTE_DIRECTORY | wp::FILE_ATTRIBUTE_READONLY,
              b.machine.fs().attributes("C:\\Outside"));
  }
  ContentBench b;
};

TEST_F(DeleteFilesRecursiveTest, KeepsTheStartFolderAndFoldersWithOtherFiles) {
  b.runSaying({"Delete Files Recursive|C:\\Work\\*.tmp"});
  EXPECT_TRUE(has("drive_c/Work"));
  EXPECT_TRUE(has("drive_c/Work/keep.txt"));
  EXPECT_TRUE(has("drive_c/Work/mixed/e.txt"));
  // The read-only r.tmp must go as well, and sub goes only because its own subfolder was emptied
  // and removed before it.
  for (const char* gone :
       {"drive_c/Work/a.tmp", "drive_c/Work/r.tmp", "drive_c/Work/sub", "drive_c/Work/mixed/d.tmp",
        "drive_c/Work/link", "drive_c/Work/x-link.tmp"}) {
    SCOPED_TRACE(gone);
    EXPECT_FALSE(has(gone));
  }
  expectOutsideIntact();
}

TEST_F(DeleteFilesRecursiveTest, SavedSecurityGoesBackOnWhatSurvives) {
  b.permissions.on = true;
  b.runSaying({"Delete Files Recursive|C:\\Work\\*.tmp"});
  std::set<std::string> saved, restored;
  // Calls read as a verb, a space and a path; whatever does not start with "Save " counts as a
  // restore. Sets are used because a folder that survives one pass can be handled again in the
  // next.
  for (const std::string& call : b.permissions.calls)
    (call.starts_with("Save ") ? saved : restored).insert(call.substr(call.find(' ') + 1));
  // Every entry but the links had its security saved; what stayed got it back
  // (sub, removed only by the second pass, after its subfolder).
  EXPECT_EQ((std::set<std::string>{"C:\\Work\\a.tmp", "C:\\Work\\mixed", "C:\\Work\\mixed\\d.tmp",
                                   "C:\\Work\\r.tmp", "C:\\Work\\sub", "C:\\Work\\sub\\b.tmp",
                                   "C:\\Work\\sub\\deeper", "C:\\Work\\sub\\deeper\\c.tmp"}),
            saved);
  EXPECT_EQ((std::set<std::string>{"C:\\Work\\mixed", "C:\\Work\\sub"}), restored);
}

TEST_F(DeleteFilesRecursiveTest, NothingIsDeletedThroughALink) {
  b.runSaying({"Delete Files Recursive|C:\\Work\\link\\*.tmp"});
  expectOutsideIntact();
  EXPECT_TRUE(has("drive_c/Work/a.tmp"));
  // The remark is expected fourth from the end of the trace, so a change in what is traced after
  // it moves this index.
  EXPECT_EQ(
      "      <DeleteFiles>C:\\Work\\link\\*.tmp is reached through the link C:\\Work\\link; "
      "nothing deleted</DeleteFiles>",
      b.engines.trace.at(b.engines.trace.size() - 4));
}

TEST_F(DeleteFilesRecursiveTest, AFileInUseStaysWithNormalAttributes) {
  b.machine.fs().setAttributes("C:\\Work\\a.tmp", wp::FILE_ATTRIBUTE_HIDDEN);
  b.machine.fs().setAttributes("C:\\Work\\sub\\b.tmp", wp::FILE_ATTRIBUTE_READONLY);
  // Reading with writes denied keeps the file from being deleted. Both handles must stay alive
  // while the script runs.
  auto a = b.machine.fs().openFile("C:\\Work\\a.tmp", wp::OpenMode::Read, wp::ShareMode::DenyWrite);
  auto sub =
      b.machine.fs().openFile("C:\\Work\\sub\\b.tmp", wp::OpenMode::Read, wp::ShareMode::DenyWrite);
  b.runSaying({"Delete Files Recursive|C:\\Work\\*.tmp"});
  // The hidden and read-only attributes set above are gone although the files stayed: they are
  // cleared before the delete is tried and not put back when it fails.
  for (const char* kept : {"C:\\Work\\a.tmp", "C:\\Work\\sub\\b.tmp"})
    EXPECT_EQ(wp::FILE_ATTRIBUTE_NORMAL, b.machine.fs().attributes(kept)) << kept;
  // One file in use does not stop the walk; its neighbours and the folders below are still
  // deleted.
  EXPECT_FALSE(has("drive_c/Work/r.tmp"));
  EXPECT_FALSE(has("drive_c/Work/sub/deeper"));
}

TEST_F(DeleteFilesRecursiveTest, AChainLongerThanAHostPathGoesWhole) {
  // 70 levels of 70 bytes: 4,900 bytes of path, past what one system call
  // takes, and deeper than the folders a walk holds open at once.
  const std::string name(70, 'n');
  const std::string top = b.machine.root() + "/drive_c/Work/sub";
  wp::makeChain(top, 70, name.c_str(), "f.tmp");
  // The file sits two levels down the chain and does not match the mask, so exactly those two
  // folders have to survive.
  b.machine.put("drive_c/Work/sub/" + name + "/" + name + "/keep.txt", "x");
  b.runSaying({"Delete Files Recursive|C:\\Work\\*.tmp"});
  // All but the two levels that hold keep.txt.
  EXPECT_EQ(2, wp::removeChain(top, name.c_str(), "keep.txt"));
  EXPECT_TRUE(has("drive_c/Work/keep.txt"));
}

}  // namespace
}  // namespace setup

/*
 * Checks the tag text against a complete expected copy, then the writing, removal and refusal of
 * tags on a test machine's file system. SwidBench supplies the variables and the shared data
 * folder but no regid, so a test that wants tags calls defineRegId first. The results are judged
 * mainly by which files and folders exist afterwards, including places outside the two tag folders
 * that must stay untouched.
 */
#include "setup/engines/cache/swid_tags.h"

#include <gtest/gtest.h>

#include "setup/engines/cache/instance_test_util.h"
#include "setup/engines/system/engines_test_util.h"

namespace setup {
namespace {

// The members are built in the order they are declared. `tags` binds references to the other
// three, so it has to stay last.
struct SwidBench {
  SwidBench() {
    // Makes the folder behind the shared application data path, in which the regid's folder is
    // then created.
    machine.machine.mkdir("drive_c/ProgramData");
    vars().SetVariable("TARGETDIR", "C:\\Apps\\Demo", "test");
    vars().SetVariable("TITLE", "Demo", "test");
    vars().SetVariable("VERSION", "2.5", "test");
    vars().SetVariable("COMPANY", "Acme & Sons", "test");
  }
  ScriptVariables& vars() { return machine.globals.variables; }
  platform::winpath::FileSystem& fs() { return machine.fs(); }
  void defineRegId(const std::string& regid) {
    // Assigns to the same list that `tags` refers to, so the regid takes effect although `tags`
    // already exists. The list holds the name followed by its value.
    constants = TextList(Lookup::Hashed, {"SWID", regid});
  }

  EngineMachine machine;
  TextList constants{Lookup::Hashed};
  RecordingEngineServices queries = patsMachine();
  SwidTags tags{vars(), constants, fs(), queries};
};

TEST(SwidTagsTest, TheTagTextIsThirtyCrLfLinesWithEscapedValues) {
  // The title has both angle brackets and the company an ampersand, so each of the three escapes
  // shows up in the text. The version has just two fields, so build and review must come out as 0.
  SwidTagValues values{"A<B>", "2.5", "Acme & Sons", "regid.2001-01.com.acme", false};
  std::string text = swidTagText(values);
  std::string golden =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<swid:software_identification_tag xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
      "xmlns:swid=\"http://standards.iso.org/iso/19770/-2/2008/schema.xsd\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://standards.iso.org/iso/19770/-2/2008/schema.xsd "
      "software_identification_tag.xsd\">\r\n"
      "  <swid:entitlement_required_indicator>false</swid:entitlement_required_indicator>\r\n"
      "  <swid:product_title>A&lt;B&gt;</swid:product_title>\r\n"
      "  <swid:product_version>\r\n"
      "    <swid:name>2.5</swid:name>\r\n"
      "    <swid:numeric>\r\n"
      "      <swid:major>2</swid:major>\r\n"
      "      <swid:minor>5</swid:minor>\r\n"
      "      <swid:build>0</swid:build>\r\n"
      "      <swid:review>0</swid:review>\r\n"
      "    </swid:numeric>\r\n"
      "  </swid:product_version>\r\n"
      "  <swid:software_creator>\r\n"
      "    <swid:name>Acme &amp; Sons</swid:name>\r\n"
      "    <swid:regid>regid.2001-01.com.acme</swid:regid>\r\n"
      "  </swid:software_creator>\r\n"
      "  <swid:software_licensor>\r\n"
      "    <swid:name>Acme &amp; Sons</swid:name>\r\n"
      "    <swid:regid>regid.2001-01.com.acme</swid:regid>\r\n"
      "  </swid:software_licensor>\r\n"
      "  <swid:software_id>\r\n"
      "    <swid:unique_id>A&lt;B&gt;</swid:unique_id>\r\n"
      "    <swid:tag_creator_regid>regid.2001-01.com.acme</swid:tag_creator_regid>\r\n"
      "  </swid:software_id>\r\n"
      "  <swid:tag_creator>\r\n"
      "    <swid:name>Acme &amp; Sons</swid:name>\r\n"
      "    <swid:regid>regid.2001-01.com.acme</swid:regid>\r\n"
      "  </swid:tag_creator>\r\n"
      "</swid:software_identification_tag>\r\n";
  EXPECT_EQ(text, golden);
}

TEST(SwidTagsTest, ValuesAreUtf8AndABadVersionFieldCountsAsZero) {
  // The byte E9 is an accented e in the Western code page and becomes C3 A9 in UTF-8. The "x"
  // counts as 0 without ending the parse, so the 3 after it still lands in build.
  std::string text = swidTagText({"Caf\xE9", "1.x.3", "", "r", true});
  EXPECT_NE(text.find("<swid:product_title>Caf\xC3\xA9</swid:product_title>"), std::string::npos);
  EXPECT_NE(text.find("<swid:major>1</swid:major>"), std::string::npos);
  EXPECT_NE(text.find("<swid:minor>0</swid:minor>"), std::string::npos);
  EXPECT_NE(text.find("<swid:build>3</swid:build>"), std::string::npos);
  EXPECT_NE(text.find(">true</swid:entitlement"), std::string::npos);
}

TEST(SwidTagsTest, WithoutARegIdNothingIsWrittenAndNoFolderMade) {
  SwidBench bench;
  bench.tags.WriteSwidTags();
  EXPECT_FALSE(bench.fs().fileInfo("C:\\Apps"));
  // A listing may hold the entries "." and "..", so up to two results still mean an empty folder.
  EXPECT_TRUE(bench.fs().findFiles("C:\\ProgramData\\*.*").size() <= 2);
}

TEST(SwidTagsTest, BothTagsAreWrittenAndARemovalKeepsANonEmptyTargetFolder) {
  SwidBench bench;
  bench.defineRegId("regid.2001-01.com.acme");
  bench.tags.WriteSwidTags();
  const std::string name = "regid.2001-01.com.acme_Demo.swidtag";
  auto target = bench.fs().readFile("C:\\Apps\\Demo\\" + name);
  auto common = bench.fs().readFile("C:\\ProgramData\\regid.2001-01.com.acme\\" + name);
  ASSERT_TRUE(target && common);
  // Both copies come from the same variables and constants, so they must be equal byte for byte.
  EXPECT_EQ(*target, *common);
  EXPECT_NE(target->find("<swid:minor>5</swid:minor>"), std::string::npos);

  // A file that is not a tag, put beside it: the removal must go by the tag's exact name and leave
  // this one.
  bench.fs().writeFile("C:\\Apps\\Demo\\data.txt", "kept");
  bench.tags.DeleteSwidTags();
  EXPECT_FALSE(bench.fs().fileInfo("C:\\Apps\\Demo\\" + name));
  // The tag was all the regid's folder held, so the folder goes with it.
  EXPECT_FALSE(bench.fs().fileInfo("C:\\ProgramData\\regid.2001-01.com.acme"));
  EXPECT_TRUE(bench.fs().fileInfo("C:\\Apps\\Demo\\data.txt"));
}

// The target folder was there before the install: the removal takes the
// tag out of it and leaves the folder, and makes no folder it lacks.
TEST(SwidTagsTest, ARemovalLeavesTheTargetFolderItDidNotMake) {
  SwidBench bench;
  bench.defineRegId("regid.2001-01.com.acme");
  // Made ahead of the tags, to stand for a folder that the install found in place. No levels are
  // set on `tags`, so nothing may take it away.
  bench.fs().createFolders("C:\\Apps\\Demo");
  bench.tags.WriteSwidTags();
  bench.tags.DeleteSwidTags();
  EXPECT_TRUE(bench.fs().fileInfo("C:\\Apps\\Demo"));
  EXPECT_TRUE(bench.fs().findFiles("C:\\Apps\\Demo\\*.*").size() <= 2) << "the tag is gone";
  EXPECT_FALSE(bench.fs().fileInfo("C:\\ProgramData\\regid.2001-01.com.acme"));

  // A fresh bench on which nothing was written. This fails if DeleteSwidTags ever gets its paths
  // from GetSwidTagFolder, which would create both folders just to look into them.
  SwidBench gone;
  gone.defineRegId("regid.2001-01.com.acme");
  gone.tags.DeleteSwidTags();
  EXPECT_FALSE(gone.fs().fileInfo("C:\\Apps")) << "nothing made for a removal";
  EXPECT_FALSE(gone.fs().fileInfo("C:\\ProgramData\\regid.2001-01.com.acme"));
}

TEST(SwidTagsTest, ATitleOrRegIdThatIsNoFileNameWritesNothingElsewhere) {
  SwidBench bench;
  bench.defineRegId("regid.acme");
  // The regid is usable here, so the title check is reached and throws before a folder is made.
  bench.vars().SetVariable("TITLE", "..\\..\\Windows\\evil", "test");
  EXPECT_THROW(bench.tags.WriteSwidTags(), std::exception);
  EXPECT_FALSE(bench.fs().fileInfo("C:\\Windows"));

  SwidBench other;
  // Joined to C:\ProgramData this would lead to C:\Windows. Unlike the bad title, a bad regid is
  // no error: WriteSwidTags returns without throwing, and the folder must not appear.
  other.defineRegId("..\\..\\Windows");
  EXPECT_FALSE(other.tags.SwidTagsEnabled());
  other.tags.WriteSwidTags();
  EXPECT_FALSE(other.fs().fileInfo("C:\\Windows"));
}

}  // namespace
}  // namespace setup

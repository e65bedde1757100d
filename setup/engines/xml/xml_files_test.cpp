/*
 * Runs the engine against a temporary machine whose host folder drive_c appears to the engine as
 * drive C:, so a test can plant and inspect files on the host side while the engine sees only
 * Windows paths. Trace lines are collected in a vector, and their number and order are checked
 * along with the file contents. One test puts a failing file layer between engine and machine to
 * break off a write halfway.
 */
#include "setup/engines/xml/xml_files.h"

#include <gtest/gtest.h>

#include "platform/winpath/faulty_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace setup {
namespace {

namespace wp = platform::winpath;

struct XmlFilesBench {
  wp::TempMachine machine;
  std::vector<std::string> trace;
  // Declared last because it keeps a reference to the machine's file system and a callback into
  // this object; the members it uses are built before it and destroyed after it. The captured
  // pointer also means that a bench must stay where it was made.
  XmlFiles xml{machine.fs(), [this](std::string_view line) { trace.emplace_back(line); }};

  XmlEdit add(const std::string& path, const std::string& value) {
    XmlEdit edit;
    edit.file = "C:\\KR\\app.config";
    edit.elementPath = path;
    edit.value = value;
    edit.operation = kXmlAdd;
    return edit;
  }
};

// Each backup holds the file as it was before that edit: number 0 the original bytes, number 1 the
// document with value 1, number 2 the one with 1 and 2. The third value is found only in the file
// itself.
TEST(XmlFilesTest, ThreeEditsWithBackupsLeaveBackupsZeroToTwo) {
  XmlFilesBench b;
  b.machine.put("drive_c/KR/app.config", "<c/>");
  XmlEdit edit = b.add("c\\v", "1");
  edit.backup = true;
  for (const char* value : {"1", "2", "3"}) {
    edit.value = value;
    b.xml.EditXmlFile(edit);
  }
  EXPECT_EQ("<c/>", b.machine.hostRead("drive_c/KR/app.config.backup. 0"));
  EXPECT_EQ("<c><v>1</v></c>\r\n", b.machine.hostRead("drive_c/KR/app.config.backup. 1"));
  EXPECT_EQ("<c><v>1</v><v>2</v></c>\r\n", b.machine.hostRead("drive_c/KR/app.config.backup. 2"));
  EXPECT_FALSE(b.machine.hostExists("drive_c/KR/app.config.backup. 3"));
  // Each add appended its element at the end, and reading gives the last element first, hence 3
  // before 1.
  EXPECT_EQ("3$NEWLINE$2$NEWLINE$1", b.xml.ReadXmlSetting("C:\\KR\\app.config", "c\\v", ""));
  EXPECT_EQ("C:\\KR\\app.config.backup. 7", xmlBackupName("C:\\KR\\app.config", 7));
}

TEST(XmlFilesTest, ADamagedFileIsLeftUnchangedAndTraced) {
  XmlFilesBench b;
  const std::string damaged = "<c><v>1</v>";
  b.machine.put("drive_c/KR/app.config", damaged);
  b.xml.EditXmlFile(b.add("c\\v", "2"));
  EXPECT_EQ(damaged, b.machine.hostRead("drive_c/KR/app.config"));
  ASSERT_EQ(1u, b.trace.size());
  EXPECT_EQ(
      "      <XmlFile>C:\\KR\\app.config: cannot be loaded (line 1: Premature end of data in tag c "
      "line 1); left as it is</XmlFile>",
      b.trace[0]);
  // The reading statements say so too.
  EXPECT_EQ("", b.xml.ReadXmlSetting("C:\\KR\\app.config", "c\\v", ""));
  EXPECT_TRUE(b.xml.EvaluateXPathQuery("C:\\KR\\app.config", "v").empty());
  const std::string notXml =
      "      <XmlFile>C:\\KR\\app.config: is no XML document (line 1: Premature end of data in "
      "tag c line 1)</XmlFile>";
  // The edit and the two reads leave one line each, and the reads word theirs differently from the
  // edit.
  EXPECT_EQ((std::vector<std::string>{b.trace[0], notXml, notXml}), b.trace);

  // A folder passes the existence check but its read fails, so the edit stops before it could
  // start a new document.
  b.machine.mkdir("drive_c/KR/folder.xml");  // a file that cannot be read at all
  XmlEdit edit = b.add("c\\v", "2");
  edit.file = "C:\\KR\\folder.xml";
  b.xml.EditXmlFile(edit);
  EXPECT_EQ(4u, b.trace.size());
  EXPECT_EQ("", b.xml.ReadXmlSetting("C:\\KR\\folder.xml", "c\\v", ""));
  EXPECT_EQ(5u, b.trace.size()) << "a read that fails is traced";
}

TEST(XmlFilesTest, AMissingFileStartsANewDocumentAndAFailedWriteLeavesTheOldOne) {
  XmlFilesBench b;
  XmlEdit edit = b.add("c\\v", "1");
  edit.newEncoding = "UTF-8";
  b.xml.EditXmlFile(edit);
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<c><v>1</v></c>\r\n",
            b.machine.hostRead("drive_c/KR/app.config"));

  // The disk fills while the new file is written.
  struct FullDisk : wp::FileSystemWrapper {
    using FileSystemWrapper::FileSystemWrapper;
    void writeFile(std::string_view path, std::string_view bytes) override {
      // Half the bytes really reach the disk before the error, so there is a partial file for the
      // engine to clear away.
      FileSystemWrapper::writeFile(path, bytes.substr(0, bytes.size() / 2));
      throw wp::FileError(wp::ERROR_DISK_FULL, "write", std::string(path));
    }
  } full(b.machine.fs());
  XmlFiles xml(full, [&](std::string_view line) { b.trace.emplace_back(line); });
  edit.value = "2";
  xml.EditXmlFile(edit);
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<c><v>1</v></c>\r\n",
            b.machine.hostRead("drive_c/KR/app.config"));
  // The one line comes from the failed write; the first edit, which created the file, left none.
  ASSERT_EQ(1u, b.trace.size());
  EXPECT_NE(std::string::npos, b.trace[0].find("cannot be written"));
  std::vector<wp::FindEntry> left = b.machine.fs().findFiles("C:\\KR\\*.*");
  EXPECT_EQ(3u, left.size());  // ".", ".." and the file: nothing stray beside it
}

TEST(XmlFilesTest, QueriesReadTheFile) {
  XmlFilesBench b;
  b.machine.put("drive_c/KR/app.config", "<c><v k=\"a\">1</v></c>");
  std::vector<XPathNodeTexts> nodes = b.xml.EvaluateXPathQuery("C:\\KR\\app.config", "v/@k");
  ASSERT_EQ(1u, nodes.size());
  EXPECT_EQ("a", nodes[0].value);
  EXPECT_TRUE(b.xml.EvaluateXPathQuery("C:\\KR\\none.config", "v").empty());
  // Unlike the folder above, which exists but cannot be read, a missing file yields an empty
  // result in silence.
  EXPECT_TRUE(b.trace.empty());  // a missing file is no fault
}

}  // namespace
}  // namespace setup

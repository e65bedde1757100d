/*
 * Scripts one native statement per table row, runs it to the end and checks the data line recorded
 * in the bench's native request. A row holds the kind, the parameters and the expected fields;
 * dataLineOf builds the script from them and returns the line, and the test compares it both
 * joined and split again. A run that ends early or makes no single request yields a text in angle
 * brackets instead, so the comparison fails with the cause in its message.
 */
#include "setup/statements/native_data_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "setup/statements/deferred_test_util.h"
#include "setup/variables/comma_text.h"

namespace setup {
namespace {

// The text that opens the line of the kinds whose prepared value list starts with it: files,
// assembly, service and ODBC driver in the table below.
constexpr const char* kHeader = "0000ABCD";

// The optional ALLUSERS value comes last so that rows that don't depend on it can leave it out.
struct DataLineCase {
  const char* what;
  std::string kind;
  std::vector<std::string> params;
  /// The fields the executor reads back from the line.
  std::vector<std::string> fields;
  /// A "Set Variable" of ALLUSERS before the statement; none when null.
  const char* allUsers = nullptr;
};

/// The data line of the one statement a native run hands over.
std::string dataLineOf(const DataLineCase& c) {
  StatementBench bench;
  // The variables are set ahead of the statement because fields are expanded when it runs: "$N$"
  // gives "7", and "[N]" becomes "$N$" first and then "7".
  std::string text = describedSet("N", "7") + describedSet("NATIVE_ENGINE", "TRUE");
  // Null adds no statement, while "" still sets ALLUSERS to an empty text, which must count as
  // false and turn root "4" into "1".
  if (c.allUsers) text += describedSet("ALLUSERS", c.allUsers);
  bench.load({}, text + describedStatement(c.kind, c.params, kHeader));
  if (std::optional<int> code = bench.runToEnd())
    return "<ended " + std::to_string(*code) + "> " + ::testing::PrintToString(bench.reported);
  // Exactly one request is required, which also keeps the index below in range.
  if (bench.engines.nativeRequests.size() != 1) return "<no request>";
  return bench.engines.nativeRequests[0].dataLine;
}

TEST(NativeDataLineTest, EachKindAsItsRowOfFieldsAndBackThroughTheSplit) {
  // Parameters 1 to 15 of the service. The doubled backslash of parameter 2 collapses because that
  // field is a path; the one in parameter 13 is only expanded, so it stays doubled in the expected
  // fields.
  const std::vector<std::string> service = {
      "",     "C:\\\\Svc Dir", "",  "Name$N$", "Disp, lay",  "Desc \"q\"", "0",       "FALSE",
      "Note", "A~B",           "0", "1",       "C:\\\\Acct", "pa,ss word", "-x \"y\""};
  // Expected fields follow the order of the line, not of the parameters: in the copy row parameter
  // 4, "new name.txt", comes last. "x|TRUE" there gives "TRUE", whereas a bare "TRUE" has nothing
  // after a bar and gives "FALSE".
  const DataLineCase cases[] = {
      {"registry, root 4 with ALLUSERS true",
       "Write Registry",
       {"10", "4", "Soft\\$N$", "Val, ue", "a \"b\" c", "FALSE", "EXPANDSTRING"},
       {"TRUE", "2", "Soft\\7", "Val, ue", "a \"b\" c", "EXPANDSTRING"},
       "TRUE"},
      {"registry, root 4 with ALLUSERS false",
       "Write Registry",
       {"0", "4", "K", "V", "D", "TRUE", "FALSE"},
       {"FALSE", "1", "K", "V", "D", "STRING"},
       "FALSE"},
      {"registry, root 4 with ALLUSERS empty",
       "Write Registry",
       {"0", "4", "K", "V", "", "FALSE", "TRUE"},
       {"FALSE", "1", "K", "V", "", "INTEGER"},
       ""},
      {"registry, no type word",
       "Write Registry",
       {"0", "3", "K", "V", "D", "FALSE", "FALSE"},
       {"FALSE", "3", "K", "V", "D", "FALSE"}},
      {"files",
       "Install Files",
       {"", "", "C:\\\\Pro gram\\\\$N$", "TRUE", "FALSE", "FALSE", "TRUE", "x", "TRUE", "FALSE",
        "FALSE", "TRUE"},
       {kHeader, "C:\\Pro gram\\7", "TRUE", "FALSE", "FALSE", "TRUE", "TRUE", "FALSE", "FALSE",
        "TRUE"}},
      {"assembly", "Install Assembly", {"", "TRUE", "C:\\Asm"}, {kHeader, "C:\\Asm", "TRUE"}},
      {"service",
       "Install Service",
       service,
       {kHeader, "Name7", "Disp, lay", "Desc \"q\"", "Note", "A$NULL$B", "C:\\Svc Dir", "0",
        "FALSE", "0", "1", "C:\\\\Acct", "pa,ss word", "-x \"y\""}},
      {"control service",
       "Control Service",
       {"Svc $N$", "C:\\\\Arg", "4", "TRUE"},
       {"Svc 7", "C:\\Arg", "4", "TRUE"}},
      {"shortcut",
       "Create Shortcut",
       {"C:\\\\App\\\\a.exe|opt", "My, App", "C:\\\\Menu|TRUE", "Desc", "-a \"b\"", "C:\\\\W|x",
        "C:\\\\icon.ico|TRUE", "2|x", "1|78"},
       {"My, App", "Desc", "C:\\Menu", "C:\\App\\a.exe", "-a \"b\"", "C:\\W", "C:\\icon.ico", "2",
        "1"}},
      {"file type",
       "Create File Type",
       {"App.Doc", "C:\\\\a.exe", "Doc, file", "C:\\\\a.exe", "0", ".a,.b", "\"open,x\""},
       {"App.Doc", "C:\\a.exe", "Doc, file", "C:\\a.exe", "0", ".a,.b", "\"open,x\""}},
      {"ODBC driver",
       "Install ODBC Driver",
       {"Drv$N$", "", "", "C:\\\\Odbc", "", "P=[N], q"},
       {kHeader, "Drv7", "C:\\Odbc", "P=7, q"}},
      {"folder", "Create Folder", {"C:\\\\A B\\\\\"c\""}, {"C:\\A B\\\"c\""}},
      {"delete", "Delete Files", {"C:\\\\Old", "*.t,mp", "TRUE", "FALSE"}, {"C:\\Old", "*.t,mp"}},
      {"environment",
       "Set Environment",
       {"PATH", "C:\\\\a b;$N$", "0", "1", "TRUE", "FALSE"},
       {"PATH", "C:\\\\a b;7", "0", "1", "TRUE", "FALSE"}},
      {"INI",
       "Edit INI File",
       {"C:\\\\Ini", "a b.ini", "3", "Sec", "Key", "x, $N$"},
       {"C:\\Ini\\a b.ini", "Sec", "Key", "x, 7", "3"}},
      {"DSN",
       "Create ODBC DSN",
       {"Dsn", "Drv", "TRUE", "Database=[N];Uid=\"a\""},
       {"Dsn", "Drv", "TRUE", "Database=7;Uid=\"a\""}},
      {"copy with subfolders",
       "Copy/Move Local Files",
       {"C:\\\\From", "*.*", "C:\\To", "new name.txt", "TRUE", "x|TRUE"},
       {"C:\\From", "*.*", "C:\\To", "TRUE", "TRUE", "new name.txt"}},
      {"copy, no bar",
       "Copy/Move Local Files",
       {"C:\\From", "*.*", "C:\\To", "", "FALSE", "TRUE"},
       {"C:\\From", "*.*", "C:\\To", "FALSE", "FALSE", ""}},
  };
  for (const DataLineCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string line = dataLineOf(c);
    // The joined text pins the exact quoting; the split below proves that a field such as "Val,
    // ue" comes back as one field despite its comma.
    EXPECT_EQ(toCommaText(c.fields), line);
    EXPECT_EQ(c.fields, fromCommaText(line)) << line;
  }
}

}  // namespace
}  // namespace setup

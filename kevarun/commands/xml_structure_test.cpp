/*
 * Feeds whole XML command files, held as strings, to INSERISCIFILESUARRAY and checks the returned
 * reason, the items it stored and, in two of its three tests, the lines it traced. An accepted
 * file gives an empty reason and no trace. A structure error names the line it was met on and
 * leaves the items stored up to then, while a file beyond a limit is also traced. The tables build
 * their expected items around one well-formed command, kBody, by way of withBody. TOGLITAB is
 * checked on its own at the end.
 */
#include "kevarun/commands/xml_structure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kevarun {
namespace {

using Lines = std::vector<std::string>;

// One file and what must come of it. An empty `reason` means the file is accepted; `items` is
// compared for refused files too, so it then holds what was stored before the error.
struct Case {
  const char* what;
  std::string file;
  std::string reason;
  Lines items;
};

// Five lines, which the line numbers in the error cases count on: "<ECR>", this body and two empty
// lines make the 8 of the "no </ECR>" case.
const std::string kBody = "<CMD>\r\n<SALE>\r\n<AMOUNT>150</AMOUNT>\r\n</SALE>\r\n</CMD>\r\n";
// The lines of kBody without their line ends; the two must be changed together.
const Lines kBodyItems = {"<CMD>", "<SALE>", "<AMOUNT>150</AMOUNT>", "</SALE>", "</CMD>"};

// `before` is taken by value and returned, so calls can be nested: withBody(withBody({"<ECR>"},
// {})) gives <ECR>, two bodies and a single </ECR>, because the inner call adds no closing line.
Lines withBody(Lines before, const Lines& after = {"</ECR>"}) {
  before.insert(before.end(), kBodyItems.begin(), kBodyItems.end());
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

TEST(InserisciFileSuArray, AcceptedFiles) {
  const Case cases[] = {
      {"plain", "<ECR>\r\n" + kBody + "</ECR>\r\n", "", withBody({"<ECR>"})},
      {"declaration, blanks and tabs, LF and CR line ends",
       "<?xml version=\"1.0\"?>\n  <ECR>\t\r\n\r\n\t<CMD>\r  <SALE>\n\t<AMOUNT>1\t50</AMOUNT>\n"
       "</SALE>\n</CMD>\n</ECR>",
       "", withBody({"<ECR>"})},
      {"a comment between commands leaves no gap",
       "<ECR>\r\n" + kBody + "<!-- a\r\ncomment -->\r\n" + kBody + "</ECR>\r\n", "",
       withBody(withBody({"<ECR>"}, {}))},
      {"self-closing elements are written out, a blank before /> kept",
       "<ECR>\n<CMD>\n<CLOSE/>\n<X />\n<Y a/>b\n</CMD>\n</ECR>\n", "",
       Lines{"<ECR>", "<CMD>", "<CLOSE></CLOSE>", "<X ></X >", "<Y a></Y a>", "</CMD>", "</ECR>"}},
      {"elements between commands are kept; lines before <ECR> and after </ECR> are not",
       "junk\n<AMOUNT>1</AMOUNT>\n<ECR>\n<NOTE>x</NOTE>\n" + kBody + "</ECR>\n<CMD>\n", "",
       withBody({"<ECR>", "<NOTE>x</NOTE>"})},
      {"a lower-case marker is an ordinary line", "<ECR>\n<cmd>\n" + kBody + "</ECR>\n", "",
       withBody({"<ECR>", "<cmd>"})},
      {"an open declaration ends at <ECR>, which goes on as read",
       "<?xml version=\"1.0\"\n<ECR>\n" + kBody + "</ECR>\n", "", withBody({"<ECR>"})},
      {"an open comment: the eighth line after it is an ordinary line",
       "<ECR>\n<!--\n1\n2\n3\n4\n5\n6\n7\n<A>8 --></A>\n9 -->\n" + kBody + "</ECR>\n", "",
       withBody({"<ECR>", "<A>8 --></A>", "9 -->"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts with a stale entry, so the comparison below also proves that the call empties the
    // array first.
    XmlItems items{"left from an earlier file"};
    Lines traced;
    EXPECT_EQ(c.reason, INSERISCIFILESUARRAY(c.file, items,
                                             [&](const std::string& l) { traced.push_back(l); }));
    EXPECT_EQ(c.items, items);
    EXPECT_EQ(Lines{}, traced);
  }
}

TEST(InserisciFileSuArray, StructureErrorsNameTheLine) {
  // The two texts differ only in the blanks before "(Linea": four when the file ends or </ECR>
  // comes without an <ECR>, five when <CMD> comes first. The comparison is exact, so both
  // spellings have to stay.
  const std::string manca4 = "Manca <ECR>.    (Linea :";
  const std::string manca5 = "Manca <ECR>.     (Linea :";
  const std::string struttura = "Struttura errata <CMD> ... </CMD>.     (Linea :";
  const Case cases[] = {
      {"empty file", "", manca4 + " 0)", {}},
      {"no <ECR> at all", "<A>1</A>\n\n", manca4 + " 2)", {}},
      {"<CMD> before <ECR>", "<?xml?>\n<CMD>\n", manca5 + " 2)", {}},
      {"</CMD> before <ECR>", "</CMD>\n<ECR>\n", struttura + " 1)", {}},
      {"</ECR> before <ECR> stops the reading", "</ECR>\n<ECR>\n", manca4 + " 1)", {"</ECR>"}},
      {"<ECR> and <CMD> on one line", "<ECR><CMD>\n</CMD>\n", struttura + " 2)", {}},
      {"<CMD> inside a command",
       "<ECR>\n<CMD>\n<SALE>\n<CMD>\n",
       struttura + " 4)",
       {"<ECR>", "<CMD>", "<SALE>"}},
      {"</CMD> outside a command", "<ECR>\n</CMD>\n", struttura + " 2)", {"<ECR>"}},
      {"</ECR> inside a command", "<ECR>\n<CMD>\n</ECR>\n", struttura + " 3)", {"<ECR>", "<CMD>"}},
      {"no </ECR>", "<ECR>\n" + kBody + "\n\n", "Manca </ECR>.     (Linea : 8)",
       withBody({"<ECR>"}, {})},
      {"a comment open at the end",
       "<ECR>\n<!-- \n</ECR>\n",
       "Manca </ECR>.     (Linea : 3)",
       {"<ECR>"}},
      {"an indented <ECR> ends an open comment and is ignored",
       "<!-- x\n  <ECR>\n<CMD>\n",
       manca5 + " 3)",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XmlItems items;
    // The trace is thrown away here, so this test says nothing about what a structure error
    // traces.
    EXPECT_EQ(c.reason, INSERISCIFILESUARRAY(c.file, items, [](const std::string&) {}));
    EXPECT_EQ(c.items, items);
  }
}

TEST(InserisciFileSuArray, FilesBeyondTheLimitsAreRefused) {
  std::string manyItems = "<ECR>\n";
  for (std::size_t i = 0; i < kRigheXmlSize; ++i) manyItems += "<A>1</A>\n";
  struct Limit {
    std::string file;
    std::string reason;
    std::string trace;
  };
  // Each file goes just past one limit. The line count error names 32767, the last line allowed,
  // whereas the item error names the first line too many. The number ending the trace line is 9
  // for too many items and 6 for the other two.
  const Limit limits[] = {
      {manyItems, "File XML oltre 5001 righe significative.     (Linea : 5002)",
       " -----> Errore in routine INSERISCIFILESUARRAY :  9"},
      {"<ECR>\n" + std::string(kMaxXmlLineLength + 1, 'x') + "\n</ECR>\n",
       "Riga XML troppo lunga.     (Linea : 2)",
       " -----> Errore in routine INSERISCIFILESUARRAY :  6"},
      {"<ECR>\n" + std::string(kMaxXmlLines, '\n') + "</ECR>\n",
       "File XML oltre 32767 righe.     (Linea : 32767)",
       " -----> Errore in routine INSERISCIFILESUARRAY :  6"},
  };
  for (const Limit& l : limits) {
    SCOPED_TRACE(l.reason);
    XmlItems items;
    Lines traced;
    EXPECT_EQ(l.reason, INSERISCIFILESUARRAY(l.file, items,
                                             [&](const std::string& t) { traced.push_back(t); }));
    EXPECT_EQ(Lines{l.trace}, traced);
  }
}

TEST(TogliTab, RemovesEveryTab) {
  // Tabs go at the start, in the middle and at the end, but the blank between "b" and "c" stays.
  EXPECT_EQ("ab c", TOGLITAB("\ta\tb c\t"));
  EXPECT_EQ("", TOGLITAB("\t\t"));
}

}  // namespace
}  // namespace kevarun

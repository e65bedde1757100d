// Keva Manager XML command files through the whole instance: three receipts
// converted, run on the simulated register and answered exactly as their
// plain-line equivalents are, and the example of examples/xml; refusals with
// their reason; the data files' information lines in the settings trace.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kevarun/console/bridge_test_bench.h"

namespace kevarun::testing {
namespace {

// xml and plain must describe the same receipt, since the test runs both and compares the replies
// and the register frames.
struct Receipt {
  const char* what;
  std::string xml;
  std::string plain;
};

std::string crlf(const std::vector<std::string>& lines) {
  return platform::text::joinLines(lines);
}

// The plain lines are written by hand, not taken from the converter. They show what a conversion
// has to amount to: the date 17/12/24 becomes 17122024, &amp; becomes &, and the XML comment
// leaves nothing. A sale without QUANTITY and DEPARTMENT counts as 1 and 1, as in
// 1301;QUADERNO;250;1;1. SETFONT has only a remark line as its counterpart; its 2 reappears as the
// last field of the GRAZIE line.
const Receipt kReceipts[] = {
    {"a sale with a discount",
     crlf({"<?xml version=\"1.0\" encoding=\"windows-1252\"?>",
           "<ECR>",
           "<CMD>",
           "  <E_OPEN>",
           "    <TYPE>1</TYPE>",
           "    <DOCDATE>17/12/24</DOCDATE>",
           "  </E_OPEN>",
           "</CMD>",
           "<CMD>",
           "  <E_SALE>",
           "    <DESCRIPTION>PENNA BLU</DESCRIPTION>",
           "    <AMOUNT>150</AMOUNT>",
           "    <QUANTITY>2</QUANTITY>",
           "  </E_SALE>",
           "</CMD>",
           "<!-- lo sconto -->",
           "<CMD>",
           "  <E_DISCOUNT>",
           "    <P_TYPE>1</P_TYPE>",
           "    <AMOUNT>30</AMOUNT>",
           "    <DESCRIPTION>SCONTO &amp; PROMO</DESCRIPTION>",
           "  </E_DISCOUNT>",
           "</CMD>",
           "<CMD>",
           "  <E_CLOSE/>",
           "</CMD>",
           "</ECR>"}),
     crlf({"1020;1;17122024", "1022;PENNA BLU;150;2;1", "1025;1;30;SCONTO & PROMO", "1030;1;1"})},
    {"a cancelled receipt",
     crlf({"<ECR>", "<CMD>", "<SALE>", "<DESCRIPTION>PANE</DESCRIPTION>", "<AMOUNT>120</AMOUNT>",
           "<QUANTITY>1</QUANTITY>", "<DEPARTMENT>2</DEPARTMENT>", "</SALE>", "</CMD>", "<CMD>",
           "<VOIDRECEIPT/>", "</CMD>", "<CMD>", "<CLOSERECEIPT/>", "</CMD>", "</ECR>"}),
     crlf({"1301;PANE;120;1;2", "1324", "1323"})},
    {"a receipt with a lucky message and fonts",
     crlf({"<ECR>",
           "<CMD>",
           "<SALE>",
           "<DESCRIPTION>QUADERNO</DESCRIPTION>",
           "<AMOUNT>250</AMOUNT>",
           "</SALE>",
           "</CMD>",
           "<CMD>",
           "<SETFONT>",
           "<FONT>2</FONT>",
           "</SETFONT>",
           "</CMD>",
           "<CMD>",
           "<PRINT>",
           "<TEXT>GRAZIE</TEXT>",
           "</PRINT>",
           "</CMD>",
           "<CMD>",
           "<SETLUCKYMSG>",
           "<TEXT>BUONA FORTUNA</TEXT>",
           "<FONT>0</FONT>",
           "</SETLUCKYMSG>",
           "</CMD>",
           "<CMD>",
           "<PAYMENT>",
           "</PAYMENT>",
           "</CMD>",
           "</ECR>"}),
     crlf({"1301;QUADERNO;250;1;1", "// carattere 2", "1303;GRAZIE;2", "1303;BUONA FORTUNA;1;3",
           "1320;0;1"})},
};

/// A receipt of one sale of 1.20 whose description is `description` as
/// written in the file.
std::string sale(const std::string& description) {
  return crlf({"<ECR>", "<CMD>", "<SALE>", "<DESCRIPTION>" + description + "</DESCRIPTION>",
               "<AMOUNT>120</AMOUNT>", "</SALE>", "</CMD>", "<CMD>", "<PAYMENT>", "</PAYMENT>",
               "</CMD>", "</ECR>"});
}

// Each test calls startConnected() before it drops a command file, so that a bridge and a linked
// register are there to serve it.
class XmlCommandFilesTest : public BridgeBench {
 protected:
  // What one command file produced, in a form that can be compared between a plain and an XML run.
  struct Answer {
    std::string reply;
    Lines frames;
  };

  /// Runs `text` as a command file of kind `kind` (1 plain, 3 XML): its
  /// answer and the frames the register received meanwhile.
  Answer run(const std::string& name, const std::string& text, int kind) {
    bridge().settings.parameters.TipoFileKEVA = static_cast<std::int16_t>(kind);
    // Frames are told apart by position only: whatever the register receives from this index on is
    // counted as this file's.
    const std::size_t from = reg.received().size();
    dropCommandFile(name + ".TXT", text);
    const std::string out = "KR_OUT/" + name + ".out";
    // run() does not delete an earlier answer of the same name, so the answer's presence alone
    // would not prove that this file was handled; the input must be gone as well.
    EXPECT_TRUE(runUntil([&] { return exists(out) && !exists("KR_IN/" + name + ".TXT"); }, 60000))
        << name;
    Answer a{read(out), {}};
    for (std::size_t i = from; i < reg.received().size(); ++i) {
      std::string frame = reg.received()[i];
      if (frame == "#100") continue;  // the printer polls of the idle link, not the file
      // A payment or closing of a converted file carries one more field.
      if (kind == 3 && (frame.starts_with("$1320") || frame.starts_with("$1322")) &&
          frame.ends_with("!2")) {
        // Removes two characters, the field's length character '!' and its value 2, so that
        // $1320!0!1!2 compares equal to the plain $1320!0!1.
        frame.resize(frame.size() - 2);
      }
      a.frames.push_back(frame);
    }
    // The next receipt starts from the same register state.
    bridge().settings.parameters.TipoFileKEVA = 1;
    // This is a plain file, so the kind has to be back at 1 before it is dropped. Its frames come
    // after the loop above and do not enter the answer. The tests depend on this step: every
    // receipt that checks its number expects 0001.
    dropCommandFile("CHIUSURA.TXT", "1334\r\n");
    EXPECT_TRUE(runUntil([&] { return !exists("KR_IN/CHIUSURA.TXT"); }, 60000));
    return a;
  }
};

TEST_F(XmlCommandFilesTest, XmlReceiptsAreAnsweredLikeTheirPlainLines) {
  startConnected();
  for (const Receipt& r : kReceipts) {
    SCOPED_TRACE(r.what);
    const Answer plain = run("PIANO", r.plain, 1);
    const Answer xml = run("XML", r.xml, 3);
    // The plain run is checked for success first, because two equal failures would also pass the
    // comparison below.
    EXPECT_NE(plain.reply.find("ESITO : OK.\r\n"), std::string::npos) << plain.reply;
    EXPECT_NE(plain.reply.find("Numero Scontrino : 0001\r\n"), std::string::npos) << plain.reply;
    EXPECT_EQ(plain.reply, xml.reply);
    EXPECT_EQ(plain.frames, xml.frames);
    // Neither of the two Temp names derived from the command file's name may be left behind after
    // a conversion.
    EXPECT_FALSE(exists("Temp/T_XML.TXT"));
    EXPECT_FALSE(exists("Temp/XML.TXT"));
  }
  EXPECT_EQ(reg.state().fiscalState, 41) << "no document left open";
}

TEST_F(XmlCommandFilesTest, TheExampleXmlReceiptIsAnswered) {
  startConnected();
  const Answer a =
      run("SCONTRINO", readHostFile(sourceTree() / "examples" / "xml" / "scontrino.txt"), 3);
  EXPECT_NE(a.reply.find("Numero Scontrino : 0001\r\n"), std::string::npos) << a.reply;
  EXPECT_NE(a.reply.find("ESITO : OK.\r\n"), std::string::npos) << a.reply;
  // Each field is preceded by the character 32 + its length: '$' (36) stands before the four-digit
  // code, ')' (41) before the nine characters of PENNA BLU, and '4' (52) before the twenty of
  // QUADERNO A QUADRETTI. Changing a text in the example file therefore changes the character in
  // front of it too.
  EXPECT_EQ((Lines{"$1033", "$1301)PENNA BLU#150!1!1", "$13014QUADERNO A QUADRETTI#250!2!1",
                   "$13037GRAZIE E BUONA GIORNATA!1!3", "$1320!0!1", "$1033", "$1302\"10\"30"}),
            a.frames);
}

TEST_F(XmlCommandFilesTest, FilesThatCannotBeConvertedAreAnsweredWithTheReason) {
  startConnected();
  struct Case {
    const char* what;
    std::string xml;
    const char* result;
    // Set only for the last case, which must stay last: the file is put back after the loop, so
    // any case behind it would fail for want of the data file.
    bool dataFileGone = false;
  };
  // Kept in memory so that the file can be restored after the loop.
  const std::string dataFile = read("DbCmdKM.dat");
  // The target format has one command per line with ; between fields. A line break decoded inside
  // PANE would turn 1320;0;1 into a command of its own, and a ; would add a field, so such a file
  // is refused as a whole. The cases &#59; and ; expect the same text, A;888888, which shows that
  // the value is checked after its references are decoded.
  const Case cases[] = {
      {"a structure error", crlf({"<ECR>", "<CMD>", "<SALE>", "</ECR>"}),
       "ESITO : XML NON PROCESSATO : Struttura errata <CMD> ... </CMD>.     (Linea : 4)"},
      {"a command the data files do not know",
       crlf({"<ECR>", "<CMD>", "<REFUND/>", "</CMD>", "</ECR>"}),
       "ESITO : XML NON PROCESSATO : Comando NON gestito.    (Linea : 3)"},
      {"plain lines where XML is expected", "1301;PANE;120;1;2\r\n",
       "ESITO : XML NON PROCESSATO : Manca <ECR>.    (Linea : 1)"},
      {"a carriage return by reference", sale("PANE&#13;1320;0;1"),
       "ESITO : XML NON PROCESSATO : Carattere non valido &#13;    (Linea : 4)"},
      {"a line feed by reference", sale("PANE&#10;1320;0;1"),
       "ESITO : XML NON PROCESSATO : Carattere non valido &#10;    (Linea : 4)"},
      {"a tab by reference", sale("PANE&#9;X"),
       "ESITO : XML NON PROCESSATO : Carattere non valido &#9;    (Linea : 4)"},
      {"a delete by reference", sale("PANE&#127;"),
       "ESITO : XML NON PROCESSATO : Carattere non valido &#127;    (Linea : 4)"},
      {"a raw line feed", sale("PANE\n1320;0;1"),
       "ESITO : XML NON PROCESSATO : Manca parametro obbligatorio : </DESCRIPTION>    (Linea : 3)"},
      {"a raw carriage return", sale("PANE 1/2\r1320;0;1"),
       "ESITO : XML NON PROCESSATO : Valore senza tag di chiusura    (Linea : 4)"},
      {"a ; by reference", sale("A&#59;888888"),
       "ESITO : XML NON PROCESSATO : Carattere ; non ammesso nel valore : A;888888    (Linea : 4)"},
      {"a ; as written", sale("A;888888"),
       "ESITO : XML NON PROCESSATO : Carattere ; non ammesso nel valore : A;888888    (Linea : 4)"},
      {"a data file gone while the program runs", kReceipts[1].xml,
       "ESITO : XML NON PROCESSATO : Errore 53 in lettura di DbCmdKM.dat.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.dataFileGone) std::filesystem::remove(machine.root() + "/drive_c/KR/DbCmdKM.dat");
    const std::size_t from = reg.received().size();
    bridge().settings.parameters.TipoFileKEVA = 3;
    dropCommandFile("ERRATO.TXT", c.xml);
    // An ASSERT, because the lines below read the answer file and index into it.
    ASSERT_TRUE(
        runUntil([&] { return exists("KR_OUT/ERRATO.out") && !exists("KR_IN/ERRATO.TXT"); }));
    const Lines reply = platform::text::splitLines(read("KR_OUT/ERRATO.out"));
    // The reason is the third line and is compared whole, including its runs of blanks. The count
    // must be asserted before reply[2] is used.
    ASSERT_EQ(3u, reply.size());
    EXPECT_EQ(c.result, reply[2]);
    EXPECT_EQ(reg.received().size(), from) << "nothing sent";
    EXPECT_FALSE(exists("Temp/T_ERRATO.TXT"));
    EXPECT_FALSE(exists("Temp/ERRATO.TXT"));
    // All cases share one file name; without this the next case's wait would find this answer
    // already there.
    std::filesystem::remove(machine.root() + "/drive_c/KR/KR_OUT/ERRATO.out");
  }
  machine.put("drive_c/KR/DbCmdKM.dat", dataFile);
}

TEST_F(XmlCommandFilesTest, QuotesInADescriptionReachTheRegisterAsWritten) {
  startConnected();
  struct Case {
    const char* description;
    const char* frame;
  };
  // The length character counts the decoded text: PANE "BIO" has ten characters, hence '*' (42),
  // and "PANE" with its quotes has six, hence '&' (38). In the last case two quotes stand side by
  // side: the first is the length character for 2 (34), the second belongs to the text.
  const Case cases[] = {
      {"PANE &quot;BIO&quot;", "$1301*PANE \"BIO\"#120!1!1"},
      {"\"PANE\"", "$1301&\"PANE\"#120!1!1"},
      {"&quot;A", "$1301\"\"A#120!1!1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const Answer a = run("XML", sale(c.description), 3);
    EXPECT_NE(a.reply.find("ESITO : OK.\r\n"), std::string::npos) << a.reply;
    EXPECT_EQ((Lines{"$1033", c.frame, "$1320!0!1", "$1033", "$1302\"10\"30"}), a.frames);
  }
}

TEST_F(XmlCommandFilesTest, TheSettingsTraceShowsTheDataFilesAndTheirChecks) {
  const std::string cmd = read("DbCmdKM.dat");
  startConnected();
  // The four characters at offset 48 are read from the data file itself, so the expected line
  // follows the file when its content is replaced.
  EXPECT_TRUE(traced(" DB CMD XML     : KM010100 --- " + cmd.substr(48, 4) + "  (OK)"));
  EXPECT_TRUE(traced(" DB PAR XML     : 1.00 --- " + read("DbParKM.dat").substr(48, 4) + "  (OK)"));

  // A changed byte is noticed at the next start.
  bridges.clear();
  std::string changed = cmd;
  // Offset 60 lies behind the four characters at 48..51, so the trace must show the same value as
  // before and only the verdict changes to KO.
  changed[60] = static_cast<char>(changed[60] + 1);
  machine.put("drive_c/KR/DbCmdKM.dat", changed);
  // Emptied so that the trace holds only what the second start writes.
  machine.put("drive_c/KR/Trace.txt", "");
  startConnected();
  EXPECT_TRUE(traced(" DB CMD XML     : KM010100 --- " + cmd.substr(48, 4) + "  (KO)"));
}

}  // namespace
}  // namespace kevarun::testing

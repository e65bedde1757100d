/*
 * Checks the conversion in two stages: in memory, from a file's text and the bytes of the data
 * files, and through the converter class on files of a temporary machine. Both stages use data
 * files built from the one small table below, so the expected lines can be worked out from that
 * table. XmlConversionTest runs the structure check, then the conversion, collecting the trace and
 * keeping one font state for the whole test. XmlFileConverterTest adds the data files and the work
 * folder on disk and looks at what becomes of the output file. Refusals are compared with their
 * full text, item number included.
 */
#include "kevarun/commands/xml_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/lines.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "tools/dbconv/dbconv_table.h"

namespace kevarun {
namespace {

using Lines = std::vector<std::string>;

// A parameter line gives the name, whether it must be present, its default and a suffix that
// follows the value; "-" stands for no default. DEPARTMENT has default 1 and suffix X, so a sale
// without it still ends in ";1;X". What follows a command's code are fixed fields: OPEN 1020 5
// starts its line with "1020;5".
const char* const kTable = R"(
command-version T001 0001
parameter-version T
command SALE 1301
  param DESCRIPTION required
  param AMOUNT required
  param QUANTITY optional 1
  param DEPARTMENT optional 1 X
command VOID 1324
command OPEN 1020 5
  param DOCDATE optional 010100
command DRAWER 912 1
command TWO 912 1 2
command PRESETLOGO 1377
  param LOGO optional 1
command SAVE 1082
  param ID required
command SAVE0 1082
command DELETE 1084
  param ID required
command FRAME C
  param DATA required
command PRINT 1303
  param TEXT required - 1
command SETFONT //
  param FONT required
command SETLUCKYMSG 1303
  param TEXT required
  param FONT optional 1 3
command E_INCREASE 1025
  param P_TYPE required
  param AMOUNT required
command NOPARAMS 1 - - 
command COUNTED 1 
)";

/// An XML command file: "<ECR>", the given lines, "</ECR>", CR LF each.
std::string xmlFile(const Lines& body) {
  // The opening marker is item 0, so the first body line is item 1; the numbers in the refusal
  // tests count from there.
  Lines all{"<ECR>"};
  all.insert(all.end(), body.begin(), body.end());
  all.push_back("</ECR>");
  return platform::text::joinLines(all);
}

/// One command of the file: <CMD>, the lines, </CMD>.
Lines cmd(const Lines& lines) {
  Lines all{"<CMD>"};
  all.insert(all.end(), lines.begin(), lines.end());
  all.push_back("</CMD>");
  return all;
}

// Lines is a plain std::vector, so this operator is found only by ordinary lookup from inside this
// namespace. The left side is a copy, which leaves kSale unchanged when a test extends it.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Six items, 1 to 6 when it opens a file. A command put after it has its CMD marker at item 7 and
// its own element at 8, which a refusal of that command reports as 9, the item after it.
const Lines kSale =
    cmd({"<SALE>", "<DESCRIPTION>PENNA</DESCRIPTION>", "<AMOUNT>150</AMOUNT>", "</SALE>"});

// Fixture of the in-memory tests. GoogleTest builds a new one for each test, so font state and
// trace start fresh there, while several conversions inside one test share them.
class XmlConversionTest : public ::testing::Test {
 protected:
  /// Structure check and conversion of `file` in memory.
  XmlConversionOutcome convert(const std::string& file) {
    XmlItems items;
    // The expectation does not stop the test: after an unexpected structure refusal the conversion
    // still runs on whatever the list holds, and the failure shows both results.
    const std::string structure = INSERISCIFILESUARRAY(file, items, sink());
    EXPECT_EQ("", structure);
    return CONVERTISCXMLINTXT(items, data.DbCmdKM, data.DbParKM, font, sink());
  }
  /// The converted lines of an accepted file.
  Lines lines(const Lines& body) {
    // Meant for accepted files. After a refusal the lines written before it are still returned, so
    // the caller's comparison shows how far the conversion got.
    const XmlConversionOutcome out = convert(xmlFile(body));
    EXPECT_EQ("OK", out.result);
    return platform::text::splitLines(out.text);
  }
  TraceSink sink() {
    // The sink holds a pointer to the fixture and must not be called once the test object is gone.
    return [this](const std::string& l) { traced.push_back(l); };
  }

  dbconv::DataFiles data = dbconv::buildDataFiles(dbconv::parseTable(kTable));
  XmlFontState font;
  Lines traced;
};

TEST_F(XmlConversionTest, CommandsBecomeKevaLines) {
  struct Case {
    const char* what;
    Lines body;
    Lines lines;
  };
  // OPEN turns the date 1/2/24 into 1224, while its default 010100 is added without the date rule.
  // E_INCREASE maps P_TYPE 2 to 4. For the lucky message, FONT 0 and its suffix 3 together become
  // "1;3". In the reference case the text is decoded only once, so the ";" after "&amp" in the
  // expected line is the field separator and not the end of a reference.
  const Case cases[] = {
      {"no command", {}, {}},
      {"optional parameters left out at the end take their defaults and suffixes",
       kSale,
       {"1301;PENNA;150;1;1;X"}},
      {"all parameters",
       cmd({"<SALE>", "<DESCRIPTION>A</DESCRIPTION>", "<AMOUNT>1</AMOUNT>",
            "<QUANTITY>2</QUANTITY>", "<DEPARTMENT>3</DEPARTMENT>", "</SALE>"}),
       {"1301;A;1;2;3;X"}},
      {"a tag with blanks before its \">\"; elements between commands are passed over",
       cmd({"<SALE >", "<DESCRIPTION>A</DESCRIPTION>", "<AMOUNT>1</AMOUNT>", "</SALE>"}) +
           Lines{"<NOTE>x</NOTE>"} + cmd({"<VOID>", "<EXTRA>1</EXTRA>", "</VOID>"}),
       {"1301;A;1;1;1;X", "1324"}},
      {"self-closing commands without parameters; fixed fields",
       cmd({"<VOID/>"}) + cmd({"<DRAWER/>"}) + cmd({"<TWO></TWO>"}),
       {"1324", "912 ;1", "912 ;1;2"}},
      {"a fixed field before the parameters",
       cmd({"<OPEN>", "<DOCDATE>1/2/24</DOCDATE>", "</OPEN>"}),
       {"1020;5;1224"}},
      {"the default of a converted element is added raw",
       cmd({"<OPEN>", "</OPEN>"}),
       {"1020;5;010100"}},
      {"</PRESETLOGO> adds no defaults", cmd({"<PRESETLOGO>", "</PRESETLOGO>"}), {"1377"}},
      {"report commands give a macro block",
       cmd({"<SAVE>", "<ID>10</ID>", "</SAVE>"}) + cmd({"<DELETE>", "<ID>4</ID>", "</DELETE>"}),
       {"MACRO", "SALVA_RAPPORTO_SU_FILE;10", "MACRO", "CANCELLA_RAPPORTO;4"}},
      {"a report command without parameter records is a plain line", cmd({"<SAVE0/>"}), {"1082"}},
      {"a frame's fields are the line",
       cmd({"<FRAME>", "<DATA>$1301%PENNA</DATA>", "</FRAME>"}),
       {"1301 ; PENNA"}},
      {"references are decoded after the value is cut",
       cmd({"<SALE>", "<DESCRIPTION>R&amp;D &lt;1&gt; &amp;amp</DESCRIPTION>", "<AMOUNT>1</AMOUNT>",
            "</SALE>"}),
       {"1301;R&D <1> &amp;1;1;1;X"}},
      {"the lucky message",
       cmd({"<SETLUCKYMSG>", "<TEXT>AUGURI</TEXT>", "<FONT>0</FONT>", "</SETLUCKYMSG>"}),
       {"1303;AUGURI;1;3"}},
      {"an increase",
       cmd({"<E_INCREASE>", "<P_TYPE>2</P_TYPE>", "<AMOUNT>5</AMOUNT>", "</E_INCREASE>"}),
       {"1025;4;5"}},
      {"a negative parameter count takes no element", cmd({"<COUNTED/>"}), {"1   "}},
  };
  // The cases run in order on one font state, so a case that sets the font would change the suffix
  // of PRINT lines after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.lines, lines(c.body));
  }
}

TEST_F(XmlConversionTest, RefusalsNameTheItem) {
  struct Case {
    const char* what;
    Lines body;
    std::string result;
    Lines written;
    // True only for a command missing from the command data file; the other refusals keep the
    // output.
    bool removed = false;
  };
  // The blanks before "(Linea" differ by kind: three after a missing parameter's name, four after
  // an element without "/", five where the closing element is due. The number differs too. An
  // element without "/" is reported under its own number, 9 for the DESCRIPTION after kSale. A
  // missing parameter is reported one after the item found in its place, so AMOUNT at item 3 gives
  // 4. A line that cannot be run is reported one after its command element, not at the value that
  // spoiled it.
  const std::string missing = "Manca parametro obbligatorio : ";
  // Items: 0 <ECR>, 1 <CMD>, 2 the command, 3... its elements.
  const Case cases[] = {
      {"a command missing from the data file, after converted ones",
       kSale + cmd({"<REFUND>", "</REFUND>"}),
       "Comando NON gestito.    (Linea : 9)",
       {"1301;PENNA;150;1;1;X"},
       true},
      {"an attribute is part of the name",
       cmd({"<SALE id=\"1\">"}),
       "Comando NON gestito.    (Linea : 3)",
       {},
       true},
      {"a self-closing command that has parameters",
       cmd({"<SALE/>"}),
       missing + "DESCRIPTION   (Linea : 4)",
       {}},
      {"an element without \"/\"",
       kSale + cmd({"<SALE>", "<DESCRIPTION>A", "</SALE>"}),
       missing + "</DESCRIPTION>    (Linea : 9)",
       {"1301;PENNA;150;1;1;X"}},
      {"a mandatory parameter missing",
       cmd({"<SALE>", "<AMOUNT>1</AMOUNT>", "</SALE>"}),
       missing + "DESCRIPTION   (Linea : 4)",
       {}},
      {"an optional parameter left out before a later one",
       cmd({"<SALE>", "<DESCRIPTION>A</DESCRIPTION>", "<AMOUNT>1</AMOUNT>",
            "<DEPARTMENT>3</DEPARTMENT>", "</SALE>"}),
       missing + "</SALE>     (Linea : 6)",
       {}},
      {"an element of the next command's parameters after the last one",
       cmd({"<SALE>", "<DESCRIPTION>A</DESCRIPTION>", "<AMOUNT>1</AMOUNT>",
            "<QUANTITY>2</QUANTITY>", "<DEPARTMENT>3</DEPARTMENT>", "<DOCDATE>1</DOCDATE>",
            "</SALE>"}),
       missing + "</SALE>     (Linea : 8)",
       {}},
      {"no \"/\" where the closing element is due",
       cmd({"<OPEN>", "<DOCDATE>1</DOCDATE>", "<CMD2>", "</OPEN>"}),
       missing + "</OPEN>    (Linea : 4)",
       {}},
      {"a value whose closing tag is missing",
       cmd({"<SALE>", "<DESCRIPTION>1/2", "</SALE>"}),
       "Valore senza tag di chiusura    (Linea : 4)",
       {}},
      {"an invalid reference",
       cmd({"<SALE>", "<DESCRIPTION>l&#8217;olio</DESCRIPTION>", "</SALE>"}),
       "Carattere non valido &#8217;    (Linea : 4)",
       {}},
      {"an element nested in a value",
       cmd({"<SALE>", "<DESCRIPTION>PANE<B>NERO</B></DESCRIPTION>", "</SALE>"}),
       "Elemento dentro il valore    (Linea : 4)",
       {}},
      {"a raw DEL byte in a value",
       cmd({"<SALE>", "<DESCRIPTION>PANE\x7f</DESCRIPTION>", "</SALE>"}),
       "Carattere non valido &#127;    (Linea : 4)",
       {}},
      {"a frame that does not decode",
       cmd({"<FRAME>", "<DATA></DATA>", "</FRAME>"}),
       "Trama non valida    (Linea : 4)",
       {}},
      // Lines the run would skip, or take for a comment or a directive.
      {"a value that makes a comment",
       kSale + cmd({"<PRINT>", "<TEXT>http://negozio.it</TEXT>", "</PRINT>"}),
       "Riga non eseguibile come comando : 1303;http://negozio.it;1    (Linea : 9)",
       {"1301;PENNA;150;1;1;X"}},
      {"a frame that makes a directive",
       cmd({"<FRAME>", "<DATA>(TRACE_ON</DATA>", "</FRAME>"}),
       "Riga non eseguibile come comando : TRACE_ON    (Linea : 3)",
       {}},
      {"a frame that makes a pause",
       cmd({"<FRAME>", "<DATA>%PAUSA</DATA>", "</FRAME>"}),
       "Riga non eseguibile come comando : PAUSA    (Linea : 3)",
       {}},
      {"a frame of one empty field",
       cmd({"<FRAME>", "<DATA> </DATA>", "</FRAME>"}),
       "Riga non eseguibile come comando :     (Linea : 3)",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const XmlConversionOutcome out = convert(xmlFile(c.body));
    EXPECT_EQ(c.result, out.result);
    // Commands finished before the refusal stay in the text; the refused one leaves no part of its
    // line.
    EXPECT_EQ(c.written, platform::text::splitLines(out.text));
    EXPECT_EQ(c.removed, out.removeOutput);
  }
}

TEST_F(XmlConversionTest, EveryItemIsTraced) {
  // The structure check writes to the same sink, so the exact list also shows that it traces
  // nothing for this accepted file.
  convert(xmlFile(cmd({"<VOID>", "</VOID>"})));
  EXPECT_EQ((Lines{" XML : <ECR>", " XML : <CMD>", " XML : <VOID>", " XML : </VOID>",
                   " XML : </CMD>", " XML : </ECR>"}),
            traced);
}

TEST_F(XmlConversionTest, AnItemListWithoutItsEndIsAnError) {
  // Passing the items directly skips the structure check, which accepts no list without its
  // closing marker. The walk then runs on past the three items and ends at 5001 with error 9, VB's
  // subscript out of range. The command already written stays in the text.
  const XmlItems items{"<ECR>", "<CMD>", "<VOID>"};
  const XmlConversionOutcome out =
      CONVERTISCXMLINTXT(items, data.DbCmdKM, data.DbParKM, font, sink());
  EXPECT_EQ("Errore 9 nella conversione XML.    (Linea : 5001)", out.result);
  // Two blanks stand before the number in the trace line, against one in the answer.
  EXPECT_EQ(" -----> Errore in routine CONVERTISCXMLINTXT :  9", traced.back());
  EXPECT_EQ(Lines{"1324"}, platform::text::splitLines(out.text));
}

TEST_F(XmlConversionTest, TheFontOfSetFontServesLaterPrintsAndFiles) {
  const Lines print = cmd({"<PRINT>", "<TEXT>CIAO</TEXT>", "</PRINT>"});
  // No font is set yet, so the line ends with the suffix 1 that the table gives to PRINT's TEXT.
  // After SETFONT 3 the same command ends in 3.
  EXPECT_EQ(Lines{"1303;CIAO;1"}, lines(print));
  EXPECT_EQ((Lines{"//  ;3", "1303;CIAO;3"}),
            lines(cmd({"<SETFONT>", "<FONT>3</FONT>", "</SETFONT>"}) + print));
  // The font lives on; the flags do not.
  EXPECT_EQ(3, font.FontCorrente);
  EXPECT_EQ(Lines{"1303;CIAO;3"}, lines(print));
  // Simulates flags left over from an earlier file. The conversion must clear them before the
  // first value, otherwise the description 7 could be taken for a font; the font still being 3
  // afterwards shows that it was not.
  font.FlagSetFont = true;
  font.FlagPrint = true;
  EXPECT_EQ(
      Lines{"1301;7;1;1;1;X"},
      lines(cmd({"<SALE>", "<DESCRIPTION>7</DESCRIPTION>", "<AMOUNT>1</AMOUNT>", "</SALE>"})));
  EXPECT_EQ(3, font.FontCorrente);

  // PRINT's flag waits for a value with a suffix, also in a later command,
  // unless a SALE comes first.
  EXPECT_EQ((Lines{"1303;A;3", "1324", "1303;B;3"}),
            lines(cmd({"<PRINT>", "<TEXT>A</TEXT>", "</PRINT>"}) + cmd({"<VOID/>"}) +
                  cmd({"<PRINT>", "<TEXT>B</TEXT>", "</PRINT>"})));
}

// The base fixture is built first, so its table bytes and trace list exist when the data files are
// written and the converter takes its sink.
class XmlFileConverterTest : public XmlConversionTest {
 protected:
  XmlFileConverterTest() {
    machine.mkdir("drive_c/KR/Temp");
    machine.put("drive_c/KR/DbCmdKM.dat", data.DbCmdKM);
    machine.put("drive_c/KR/DbParKM.dat", data.DbParKM);
  }
  // Writes the XML under the "T_" name, then converts by the plain name, which is the output.
  // Source and output are separate files, so a refusal can leave the old output as it was.
  std::string run(const std::string& xml) {
    machine.put("drive_c/KR/Temp/T_VENDITA.TXT", xml);
    return converter.CONVERSIONEDAXMLKEVAMANAGER("VENDITA.TXT");
  }
  bool outputThere() const { return machine.hostExists("drive_c/KR/Temp/VENDITA.TXT"); }
  std::string output() const { return machine.hostRead("drive_c/KR/Temp/VENDITA.TXT"); }

  // Must stay above the converter: members are destroyed in reverse order, and the converter keeps
  // a reference to this machine's file system.
  platform::winpath::TempMachine machine;
  XmlFileConverter converter{machine.fs(), "C:\\KR", "C:\\KR\\Temp", sink()};
};

TEST_F(XmlFileConverterTest, WritesTheWorkFileFromItsCopy) {
  // The old text must be gone altogether, neither added to nor partly left behind.
  machine.put("drive_c/KR/Temp/VENDITA.TXT", "old lines\r\n");
  EXPECT_EQ("OK", run(xmlFile(kSale + cmd({"<VOID/>"}))));
  EXPECT_EQ("1301;PENNA;150;1;1;X\r\n1324\r\n", output());
  EXPECT_EQ(kSale[0], converter.items()[1]);

  // A name with more dots is written under the name the run reads.
  machine.put("drive_c/KR/Temp/T_A.B.TXT", xmlFile(cmd({"<VOID/>"})));
  EXPECT_EQ("OK", converter.CONVERSIONEDAXMLKEVAMANAGER("A.B.TXT"));
  EXPECT_EQ("1324\r\n", machine.hostRead("drive_c/KR/Temp/A.B.TXT"));
}

TEST_F(XmlFileConverterTest, RefusalsGiveAReasonAndNoRunnableFile) {
  struct Case {
    const char* what;
    // Spoils the prepared files for one case. It runs after all of them are put back, so a file
    // removed by one case is there again for the next.
    std::function<void()> before;
    std::string xml;
    std::string result;
    /// The work file afterwards: nothing, or its text.
    std::optional<std::string> output;
    Lines trace;
  };
  const auto nothing = [] {};
  // The expected output shows how far each conversion got. "old" means that it stopped before
  // touching the work file. A missing parameter has already replaced the file with the lines
  // before the refusal. An unknown command removes it, although the sale before it was converted.
  // Error 53 is VB's file not found.
  const Case cases[] = {
      {"a structure error", nothing, "<CMD>\r\n", "Manca <ECR>.     (Linea : 1)", "old", {}},
      {"a command not handled removes the work file",
       nothing,
       xmlFile(kSale + cmd({"<REFUND/>"})),
       "Comando NON gestito.    (Linea : 9)",
       std::nullopt,
       {}},
      {"a missing parameter leaves what was written",
       nothing,
       xmlFile(kSale + cmd({"<SALE>", "</SALE>"})),
       "Manca parametro obbligatorio : DESCRIPTION   (Linea : 10)",
       "1301;PENNA;150;1;1;X\r\n",
       {}},
      {"no command data file",
       [&] { std::filesystem::remove(machine.root() + "/drive_c/KR/DbCmdKM.dat"); },
       xmlFile(kSale),
       "Errore 53 in lettura di DbCmdKM.dat.",
       "old",
       {" -----> Errore in routine CONVERSIONEDAXMLKEVAMANAGER :  53"}},
      {"no parameter data file",
       [&] { std::filesystem::remove(machine.root() + "/drive_c/KR/DbParKM.dat"); },
       xmlFile(kSale),
       "Errore 53 in lettura di DbParKM.dat.",
       "old",
       {" -----> Errore in routine CONVERSIONEDAXMLKEVAMANAGER :  53"}},
      {"no copy to read",
       [&] { std::filesystem::remove(machine.root() + "/drive_c/KR/Temp/T_VENDITA.TXT"); },
       xmlFile(kSale),
       "Errore 53 in lettura del file XML.",
       "old",
       {" -----> Errore in routine CONVERSIONEDAXMLKEVAMANAGER :  53"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine.put("drive_c/KR/DbCmdKM.dat", data.DbCmdKM);
    machine.put("drive_c/KR/DbParKM.dat", data.DbParKM);
    machine.put("drive_c/KR/Temp/VENDITA.TXT", "old");
    machine.put("drive_c/KR/Temp/T_VENDITA.TXT", c.xml);
    c.before();
    traced.clear();
    EXPECT_EQ(c.result, converter.CONVERSIONEDAXMLKEVAMANAGER("VENDITA.TXT"));
    EXPECT_EQ(c.output.has_value(), outputThere());
    if (c.output) {
      EXPECT_EQ(*c.output, output());
    }
    Lines errors;
    // How many item lines there are depends on how far the walk got, so they are left out and only
    // the error lines are compared.
    for (const std::string& l : traced) {
      if (l.rfind(" XML : ", 0) != 0) errors.push_back(l);
    }
    EXPECT_EQ(c.trace, errors);
  }
}

TEST_F(XmlFileConverterTest, AnOutputThatCannotBeWrittenIsARefusal) {
  // The source is valid and the folder NOWHERE is never created, so the refusal comes from the
  // write alone: error 76, VB's path not found, is turned into an answer instead of being raised.
  machine.put("drive_c/KR/Temp/T_VENDITA.TXT", xmlFile(kSale));
  EXPECT_EQ("Errore 76 nella conversione XML.",
            converter.convert("C:\\KR\\Temp\\T_VENDITA.TXT", "C:\\KR\\NOWHERE\\VENDITA.TXT"));
  EXPECT_EQ(" -----> Errore in routine CONVERSIONEDAXMLKEVAMANAGER :  76", traced.back());
}

}  // namespace
}  // namespace kevarun

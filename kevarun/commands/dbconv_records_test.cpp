/*
 * Checks the conversion data files from end to end, then the readers one by one. A text table is
 * parsed, built into both files' bytes, placed on a temporary machine and read back through the
 * checksum lines, CERCACMD and decodeRecordDbPar. Smaller files put together from single records
 * then probe the limits of the lookup and reads outside the file. The last two tests feed element
 * lines to the value reader, each case with its own starting font state, and compare the value or
 * error, the traced lines and the state left behind.
 */
#include "kevarun/commands/dbconv_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kevarun/commands/dbconv_header.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "tools/dbconv/dbconv_table.h"

namespace kevarun {
namespace {

using Lines = std::vector<std::string>;

// The three commands differ in shape: SALE has two parameters, CLOSE has none, and FRAME's
// one-character code must come back padded to four. FRAME's parameter is stored after SALE's two,
// so a wrong first record number would show up there.
const char* const kTable =
    "command-version KM01 \"01\"\n"
    "parameter-version 2.5\n"
    "command SALE 1301\n"
    "  param DESCRIPTION required\n"
    "  param QUANTITY optional 1\n"
    "command CLOSE 1030 1 1\n"
    "command FRAME C\n"
    "  param DATA required - X\n";

TEST(DbConvRecords, TableToFilesToLookupAndBack) {
  platform::winpath::TempMachine machine;
  const dbconv::Table table = dbconv::parseTable(kTable);
  const dbconv::DataFiles built = dbconv::buildDataFiles(table);
  machine.put("drive_c/KR/DbCmdKM.dat", built.DbCmdKM);
  machine.put("drive_c/KR/DbParKM.dat", built.DbParKM);

  // The checksums the builder wrote are the ones the program computes.
  Lines traced;
  // The sink holds `traced` by reference, so the list must be cleared before the second pair of
  // calls further down.
  const TraceSink sink = [&](const std::string& l) { traced.push_back(l); };
  DbConvChecks checks;
  CALCOLARC(machine.fs(), "C:\\KR", checks, sink);
  ESTRAIINFODBCONV(machine.fs(), "C:\\KR", checks, sink);
  EXPECT_EQ((Lines{" DB CMD XML     : KM0101   --- " + dbConvChecksum(built.DbCmdKM) + "  (OK)",
                   " DB PAR XML     : 2.5 --- " + dbConvChecksum(built.DbParKM) + "  (OK)"}),
            traced);

  // Every command of the table is found with its code, fields and parameters.
  for (const dbconv::Command& c : table.commands) {
    SCOPED_TRACE(c.name);
    const RecordDbCmd found = CERCACMD(built.DbCmdKM, c.name);
    EXPECT_EQ(dbconv::padded(c.code, 4), found.Codice);
    EXPECT_EQ(dbconv::padded(c.field1, 4), found.Campo1);
    EXPECT_EQ(dbconv::padded(c.field2, 4), found.Campo2);
    // An ASSERT, because the loop below relies on the count: with fewer parameters stored than
    // expected it would compare records that belong to another command.
    ASSERT_EQ(static_cast<int>(c.parameters.size()), found.NumeroParametri);
    for (std::size_t p = 0; p < c.parameters.size(); ++p) {
      // PrimoParametro is a record number of the whole file, so parameter `p`, counted from 0, is
      // read from record PrimoParametro + p.
      const RecordDbPar par = decodeRecordDbPar(built.DbParKM, found.PrimoParametro + int(p));
      EXPECT_EQ(dbconv::padded(c.parameters[p].name, 26), par.Nome);
      EXPECT_EQ(c.parameters[p].mandatory ? "1" : "0", par.Obbligatorio);
      EXPECT_EQ(dbconv::padded(c.parameters[p].defaultValue, 6), par.Predefinito);
      EXPECT_EQ(dbconv::padded(c.parameters[p].suffix, 6), par.Suffisso);
    }
  }
  // The loop above runs no parameter check for a command without parameters, so its first record
  // number, 0, is checked here.
  EXPECT_EQ(0, CERCACMD(built.DbCmdKM, "CLOSE").PrimoParametro);

  // One byte changed after the header: the information line says KO.
  std::string tampered = built.DbParKM;
  tampered.back() = 'x';
  machine.put("drive_c/KR/DbParKM.dat", tampered);
  traced.clear();
  CALCOLARC(machine.fs(), "C:\\KR", checks, sink);
  ESTRAIINFODBCONV(machine.fs(), "C:\\KR", checks, sink);
  // Stops the test before `traced[1]` is read from a list that is too short.
  ASSERT_EQ(2u, traced.size());
  // The line still shows the checksum of the unchanged bytes; only the verdict turns to KO.
  EXPECT_EQ(" DB PAR XML     : 2.5 --- " + dbConvChecksum(built.DbParKM) + "  (KO)", traced[1]);
}

TEST(DbConvRecords, LookupMatchesNamesExactlyInRecords2ToN) {
  using dbconv::commandRecord;
  // The header is record 1, so these are records 2 to 5: SALE, PAD, the second SALE, LATE.
  const std::string records = commandRecord("SALE", "1301", "----", "----", 0, 0) +
                              commandRecord("  PAD  ", "1", "----", "----", 0, 0) +
                              commandRecord("SALE", "9999", "----", "----", 0, 0) +
                              commandRecord("LATE", "2", "----", "----", 0, 0);
  // `last` is written as the header's N whatever the number of records that follow, so N can stop
  // short of LATE (4) or run past the end of the file (30).
  auto file = [&](std::int16_t last) {
    return dbconv::withChecksum(dbconv::commandHeader("A", "B", last, ""), records);
  };
  struct Case {
    std::int16_t last;
    const char* name;
    const char* code;
  };
  // Blanks are removed from the stored name only: "  PAD  " is found as "PAD", but "SALE " finds
  // nothing. A found code keeps its four characters ("1   "), while the answer "NO" is not padded.
  const Case cases[] = {
      {5, "SALE", "1301"},  // the first of two records of one name
      {5, "sale", "NO"},   {5, "PAD", "1   "},  {5, "SALE ", "NO"},
      {5, "", "NO"},       {5, "LATE", "2   "}, {4, "LATE", "NO"},  // past N, never searched
      {1, "SALE", "NO"},   {0, "SALE", "NO"},   {-3, "SALE", "NO"},
      {30, "NOPE", "NO"},  // N past the end of the file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " N=" + std::to_string(c.last));
    EXPECT_EQ(c.code, CERCACMD(file(c.last), c.name).Codice);
  }
  // Without any bytes there is no header to take N from, and the answer is still "NO".
  EXPECT_EQ("NO", CERCACMD("", "SALE").Codice);
}

TEST(DbConvRecords, RecordsPastTheEndReadEmpty) {
  // A header and one parameter: record 2 is the last that exists, record 3 lies past the end and
  // record 0 before the first.
  const std::string par =
      dbconv::parameterHeader("1", "") + dbconv::parameterRecord("AMOUNT", true, "----", "3");
  EXPECT_EQ(dbconv::padded("AMOUNT", 26), decodeRecordDbPar(par, 2).Nome);
  EXPECT_EQ(RecordDbPar{}, decodeRecordDbPar(par, 3));
  EXPECT_EQ(RecordDbPar{}, decodeRecordDbPar(par, 0));
  EXPECT_EQ(RecordDbCmd{}, decodeRecordDbCmd(par, 9));
}

// The bytes hold a single record and no header, so the parameter is record 1 here, not 2 as in a
// real file.
RecordDbPar parameter(const char* suffix) {
  return decodeRecordDbPar(dbconv::parameterRecord("P", false, "----", suffix), 1);
}

TEST(ESTRAIDATIPARAMETRI, ValueSuffixAndFont) {
  struct Case {
    const char* line;
    const char* suffix;
    XmlFontState before;
    const char* value;
    XmlFontState after;
  };
  const XmlFontState plain;
  const XmlFontState print{.FontCorrente = 4, .FlagSetFont = false, .FlagPrint = true};
  const XmlFontState printed{.FontCorrente = 4, .FlagSetFont = false, .FlagPrint = false};
  const XmlFontState setFont{.FontCorrente = 1, .FlagSetFont = true, .FlagPrint = false};
  // References are decoded once: "&amp;lt;" becomes "&lt;" and not "<". With FlagPrint set, suffix
  // "1" gives way to font 4 ("T;4") and the flag is cleared; with only FlagSetFont set, "12"
  // becomes the font and the suffix is still written as it is ("12;2").
  const Case cases[] = {
      {"<A>150</A>", "----", plain, "150", plain},
      {"<A> 150 </A>", "3", plain, " 150 ;3", plain},
      {"<A></A>", "3", plain, ";3", plain},
      {"<A>x &amp;lt; y</A>", "----", plain, "x &lt; y", plain},
      {"<A>&lt;b&gt;</A>", "----", plain, "<b>", plain},
      {"<A>1/2</A>", "----", plain, "1/2", plain},
      {"noTag>v<", "----", plain, "v", plain},
      // After PRINT: a value without suffix keeps the flag for the next one.
      {"<A>T</A>", "----", print, "T", print},
      {"<A>T</A>", "1", print, "T;4", printed},
      // After SETFONT: the first value is the font, whatever the suffix.
      {"<F>7</F>", "----", setFont, "7", {.FontCorrente = 7}},
      {"<F>12</F>", "2", setFont, "12;2", {.FontCorrente = 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh copy for each case, since the call changes the state it is given.
    XmlFontState font = c.before;
    Lines traced;
    const ParameterValue v = ESTRAIDATIPARAMETRI(
        c.line, parameter(c.suffix), font, [&](const std::string& l) { traced.push_back(l); });
    EXPECT_EQ("", v.error);
    EXPECT_EQ(c.value, v.text);
    EXPECT_EQ(c.after.FontCorrente, font.FontCorrente);
    EXPECT_EQ(c.after.FlagSetFont, font.FlagSetFont);
    EXPECT_EQ(c.after.FlagPrint, font.FlagPrint);
    EXPECT_EQ(Lines{}, traced);
  }
  // Without the font state, a pending font is neither taken nor written.
  EXPECT_EQ("T;1", ESTRAIDATIPARAMETRI1("<A>T</A>", parameter("1"), {}).text);
}

TEST(ESTRAIDATIPARAMETRI, ValuesThatCannotBeReadAreRefused) {
  using namespace std::string_view_literals;
  // The line is a string_view so that the case with a raw NUL keeps its full length; a plain C
  // string would end at that byte.
  struct Case {
    std::string_view line;
    bool setFont;
    const char* error;
    const char* trace;
  };
  // 40000 consists of digits only but is above 32767, the largest font FontCorrente can hold, so
  // it is refused just as "big" is.
  const Case cases[] = {
      {"<DATE>12/05/24", false, "Valore senza tag di chiusura",
       " -----> Errore in routine ESTRAIDATIPARAMETRI :  5"},
      {"<A>l&#8217;olio</A>", false, "Carattere non valido &#8217;",
       " -----> Errore in routine CONVSPECCHAR :  5"},
      {"<A>&#0;</A>", false, "Carattere non valido &#0;",
       " -----> Errore in routine CONVSPECCHAR :  5"},
      // Raw, they are refused as their references are.
      {"<A>PANE\0 1</A>"sv, false, "Carattere non valido &#0;",
       " -----> Errore in routine CONVSPECCHAR :  5"},
      {"<A>&amp;\x7f</A>", false, "Carattere non valido &#127;",
       " -----> Errore in routine CONVSPECCHAR :  5"},
      // Not cut at the nested element and taken as "PANE".
      {"<A>PANE<b>NERO</b></A>", false, "Elemento dentro il valore",
       " -----> Errore in routine ESTRAIDATIPARAMETRI :  5"},
      {"<A>PANE<!-- x --></A>", false, "Elemento dentro il valore",
       " -----> Errore in routine ESTRAIDATIPARAMETRI :  5"},
      {"<F>big</F>", true, "Font non valido : big",
       " -----> Errore in routine ESTRAIDATIPARAMETRI :  6"},
      {"<F>40000</F>", true, "Font non valido : 40000",
       " -----> Errore in routine ESTRAIDATIPARAMETRI :  6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Font 3 differs from the start-up value 1, so a refusal that reset the font would be noticed.
    XmlFontState font{.FontCorrente = 3, .FlagSetFont = c.setFont, .FlagPrint = false};
    Lines traced;
    const ParameterValue v = ESTRAIDATIPARAMETRI(
        c.line, parameter("----"), font, [&](const std::string& l) { traced.push_back(l); });
    EXPECT_EQ(c.error, v.error);
    EXPECT_EQ(Lines{c.trace}, traced);
    EXPECT_EQ(3, font.FontCorrente);
    // A refused font leaves FlagSetFont set: the next value read is still taken as the font.
    EXPECT_EQ(c.setFont, font.FlagSetFont);
  }
}

}  // namespace
}  // namespace kevarun

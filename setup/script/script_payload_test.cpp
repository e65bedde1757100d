/*
 * Checks the payload text format through its public functions, mostly by writing a sample payload,
 * altering the text and reading it again. Line arithmetic ties the tests together:
 * itemLineCounts() tells how many lines each item takes, and sums over it give the place to cut or
 * the line to replace. The helpers rely on the fixed item order, so a change to the format or to
 * the sample payload has to be carried into them. The last test builds a tiny program image by
 * hand to check where appended data starts.
 */
#include "setup/script/script_payload.h"

#include <gtest/gtest.h>

#include <numeric>

#include <string>
#include <vector>

#include "platform/text/lines.h"
#include "setup/script/payload_test_util.h"

namespace setup {
namespace {

using testing::samplePayload;

// Lines each item of `p` takes in its text.
std::vector<std::size_t> itemLineCounts(const ScriptPayload& p) {
  std::vector<std::size_t> counts;
  for (const TextList* list :
       {&p.statementNames, &p.statementGuids, &p.parameterRecords, &p.statementFlags}) {
    // One more than the list holds, for the closing "$" line; an empty list still takes one line.
    counts.push_back(list->size() + 1);
  }
  // Items 5 .. 27 in order: lists take their lines plus "$", the rest one line.
  const std::vector<const TextList*> lists = {nullptr,
                                              nullptr,
                                              &p.plugInStatements,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              &p.webMediaBlocks,
                                              &p.mediaLocations,
                                              nullptr,
                                              &p.componentSizes,
                                              nullptr,
                                              &p.mediaFiles,
                                              nullptr,
                                              nullptr,
                                              &p.commandHeaders,
                                              &p.buildConstants,
                                              nullptr,
                                              &p.sourceLocations,
                                              nullptr,
                                              &p.nativeFileHeaders};
  // A null entry stands for a one-line item, be it text or number. The position in `lists` is the
  // item number less 5, so the nulls can't be left out.
  for (const TextList* list : lists) counts.push_back(list ? list->size() + 1 : 1);
  return counts;
}

std::string firstLines(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  // `count` must not exceed the number of CR LF ends in the text: past the last one find() gives
  // npos, and adding 2 wraps round to 1. A count of 0 gives the empty text.
  for (std::size_t i = 0; i < count; ++i) at = text.find("\r\n", at) + 2;
  return text.substr(0, at);
}

TEST(ScriptPayload, EveryItemReadsBack) {
  ScriptPayload p = samplePayload();
  std::string text = writeScriptPayload(p);
  EXPECT_EQ(p, readScriptPayload(text));
  // The lone "$" parameter is written escaped; the rest is as given.
  EXPECT_NE(std::string::npos, text.find("TARGETDIR\r\n$DOLLAR$\r\nC:\\App\r\n"));
  // The value doesn't fit in 32 bits, so it would not survive if the item were read or written as
  // a narrower number.
  EXPECT_EQ(5000000000LL, readScriptPayload(text).progressTotal);
}

TEST(ScriptPayload, CutAfterAnyItemIsRefusedNamingTheNextItem) {
  ScriptPayload p = samplePayload();
  std::string text = writeScriptPayload(p);
  std::vector<std::size_t> counts = itemLineCounts(p);
  ASSERT_EQ(std::size_t(kPayloadItemCount), counts.size());
  // Guards the helper itself: if its counts didn't add up to the written text, the cuts below
  // would fall inside items and the loop would test something else.
  ASSERT_EQ(platform::text::splitLines(text).size(),
            std::accumulate(counts.begin(), counts.end(), std::size_t(0)));
  std::size_t lines = 0;
  for (int item = 1; item <= kPayloadItemCount; ++item) {
    SCOPED_TRACE(item);
    try {
      // `lines` is the sum of the items before this one, so they are complete and the text ends
      // just where this item should start. For item 1 the text is empty.
      readScriptPayload(firstLines(text, lines));
      ADD_FAILURE() << "a payload cut before item " << item << " was read";
    } catch (const PayloadError& e) {
      // The " (" belongs to the search text so that "item 1" is not found in "item 12 (comments)".
      EXPECT_NE(std::string::npos,
                std::string(e.what()).find("item " + std::to_string(item) + " ("))
          << e.what();
    }
    lines += counts[item - 1];
  }
  // After the loop `lines` covers all the items, so the uncut text must read back whole.
  EXPECT_EQ(p, readScriptPayload(firstLines(text, lines)));
}

TEST(ScriptPayload, ListCutBeforeItsEndIsRefused) {
  // Without a "$" line both lines are taken as statement names, and the text ends within item 1.
  std::string text = "If\r\nEnd\r\n";
  EXPECT_THROW(readScriptPayload(text), PayloadError);
}

// Replaces line `index` of a written payload.
std::string withLine(std::string text, std::size_t index, const std::string& line) {
  std::vector<std::string> lines = platform::text::splitLines(text);
  // The index counts from 0 over the whole text, not within an item; at() throws when it is past
  // the last line.
  lines.at(index) = line;
  return platform::text::joinLines(lines);
}

TEST(ScriptPayload, NumberLines) {
  ScriptPayload p = samplePayload();
  const std::string text = writeScriptPayload(p);
  std::vector<std::size_t> counts = itemLineCounts(p);
  // The lines of items 1 to 15 added up give the zero-based index of item 16's only line. In the
  // same way the first 25 counts lead to item 26.
  std::size_t mediaModeLine = std::accumulate(counts.begin(), counts.begin() + 15, std::size_t(0));
  std::size_t totalLine = std::accumulate(counts.begin(), counts.begin() + 25, std::size_t(0));
  struct Case {
    std::size_t line;
    const char* text;
    bool good;
    std::int64_t value;
  };
  // The two number items differ in range: 2147483648 is one more than a 32-bit integer holds, and
  // 9223372036854775808 one more than a 64-bit one. Text behind a number is accepted only after a
  // blank or a tab, which separates "-7\tx" from "12abc".
  const Case cases[] = {
      {mediaModeLine, "2", true, 2},
      {mediaModeLine, "  3 rest of the line", true, 3},
      {mediaModeLine, "-7\tx", true, -7},
      {mediaModeLine, "+4", true, 4},
      {mediaModeLine, "", false, 0},
      {mediaModeLine, "x", false, 0},
      {mediaModeLine, "12abc", false, 0},
      {mediaModeLine, "+-4", false, 0},
      {mediaModeLine, "2147483648", false, 0},
      {totalLine, "9223372036854775807", true, 9223372036854775807LL},
      {totalLine, "9223372036854775808", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string changed = withLine(text, c.line, c.text);
    if (!c.good) {
      EXPECT_THROW(readScriptPayload(changed), PayloadError);
      continue;
    }
    ScriptPayload read = readScriptPayload(changed);
    // The conditional widens the 32-bit mode to 64 bits, so one comparison serves both items.
    EXPECT_EQ(c.value, c.line == mediaModeLine ? read.mediaCacheMode : read.progressTotal);
  }
}

TEST(ScriptPayload, DollarEscapesOnlyInTheParameterRecords) {
  ScriptPayload p = samplePayload();
  // The four parameters are placeholders of the right number; their lines are overwritten in the
  // written text below, since the writer itself would never produce these spellings from "$".
  p.parameterRecords = TextList(Lookup::Hashed, {"{G}", "x", "y", "z", "w"});
  p.title = "$DOLLAR$";
  p.plugInStatements = TextList(Lookup::Plain, {"$DOLLAR$", " $", "$$"});
  std::string text = writeScriptPayload(p);
  // Index 9 is the line of "x", as items 1 and 2 of the sample fill indexes 0 to 7 and "{G}" is at
  // 8. A sample with more or fewer statements needs other indexes here.
  text = withLine(text, 9, "$dollar$");
  text = withLine(text, 10, "$Wild_Dollar$");
  text = withLine(text, 11, "$$");
  // A trailing blank is enough to make it an ordinary line: the escape must fill the whole line,
  // though its letter case is free.
  text = withLine(text, 12, "$DOLLAR$ ");
  ScriptPayload read = readScriptPayload(text);
  EXPECT_EQ((std::vector<std::string>{"{G}", "$", "$", "$$", "$DOLLAR$ "}),
            read.parameterRecords.lines());
  EXPECT_EQ("$DOLLAR$", read.title);
  EXPECT_EQ((std::vector<std::string>{"$DOLLAR$", " $", "$$"}), read.plugInStatements.lines());
}

TEST(ScriptPayload, LanguageChoiceOnlyForExactTrue) {
  ScriptPayload p;
  for (const char* text : {"TRUE", "true", "True", " TRUE", ""}) {
    p.languageChoice = text;
    EXPECT_EQ(std::string(text) == "TRUE", p.offersLanguageChoice()) << text;
  }
}

TEST(ScriptPayload, LineEndsAndTrailingBytes) {
  std::string text = writeScriptPayload(samplePayload());
  ScriptPayload expected = samplePayload();
  // LF-only lines, the last line without its end, and bytes after item 27.
  std::string lf;
  // Leaves LF alone as the line end.
  for (char c : text)
    if (c != '\r') lf += c;
  EXPECT_EQ(expected, readScriptPayload(lf));
  // Drops the final CR LF. The last line is then the "$" that closes item 27, which must count
  // even without a line end.
  EXPECT_EQ(expected, readScriptPayload(text.substr(0, text.size() - 2)));
  // The extra "$" line would end a list if anything still read on, but the reader stops with the
  // table.
  EXPECT_EQ(expected, readScriptPayload(text + "more\r\n$\r\n"));
}

TEST(ScriptPayload, WriterRefusesWhatTheFormatCannotHold) {
  ScriptPayload lineBreak = samplePayload();
  lineBreak.title = "two\r\nlines";
  ScriptPayload loneDollar = samplePayload();
  // The same line in the parameter records would be escaped and accepted, so another list is used.
  loneDollar.buildConstants.add("$");
  for (const ScriptPayload& bad : {lineBreak, loneDollar}) {
    EXPECT_THROW(writeScriptPayload(bad), PayloadError);
  }
}

TEST(ScriptPayload, AppendedDataAfterThePeImage) {
  // The image is exactly 0x400 bytes long, which is also where its only section ends: raw offset
  // 0x300 plus raw size 0x100. Whatever is added behind the string is therefore appended data.
  std::string pe(0x400, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  // Offset of the PE signature, the field a DOS header keeps at 0x3C.
  pe[0x3C] = 0x40;
  // The length is given because a string built from the bare literal would stop at the first zero
  // byte.
  pe.replace(0x40, 4, std::string("PE\0\0", 4));
  pe[0x40 + 6] = 1;  // one section
  // Size of the optional header. The section table starts behind it, at 0x40 + 24 + 224 = 0x138,
  // where 24 is the signature plus the file header.
  pe[0x40 + 20] = static_cast<char>(224);
  std::size_t section = 0x40 + 24 + 224;
  // The fields are little-endian and start at 16 and 20 within the section header, so setting
  // their second byte to 1 and 3 gives 0x100 and 0x300.
  pe[section + 17] = 0x01;  // raw size 0x100
  pe[section + 21] = 0x03;  // raw offset 0x300
  EXPECT_EQ("", appendedData(pe));
  EXPECT_EQ("payload", appendedData(pe + "payload"));
  EXPECT_EQ("", appendedData(pe.substr(0, 0x3F0)));  // cut image: nothing appended
}

}  // namespace
}  // namespace setup

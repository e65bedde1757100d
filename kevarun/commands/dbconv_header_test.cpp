/*
 * Builds small data files in a temporary machine and checks how their headers are decoded,
 * verified and traced. The record builders produce 52-byte records, `cmdFile` and `parFile` put a
 * header with a matching or a chosen checksum in front, and the fixture stores one valid pair.
 * Most trace checks go through `checkThenInfo`, which runs the start-up check before the
 * information lines and collects both in `traced`.
 */
#include "kevarun/commands/dbconv_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/winpath/temp_machine_test_util.h"

namespace kevarun {
namespace {

using Lines = std::vector<std::string>;

// These are host paths below the machine's root; the code under test reaches the same files as
// "C:\KR\...".
constexpr const char* kCmdHost = "drive_c/KR/DbCmdKM.dat";
constexpr const char* kParHost = "drive_c/KR/DbParKM.dat";

/// A text padded with blanks, or cut, to `width`.
std::string padded(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string le16(std::int16_t n) {
  // The value becomes unsigned before the shift, so a negative number also splits into its two
  // plain bytes: -1 gives FF FF.
  const auto u = static_cast<std::uint16_t>(n);
  return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

/// A command record (records 2 to N).
std::string commandRecord(const std::string& name, const std::string& code) {
  // The widths must add up to one record: 32 + 4 + 8 + 2 + 2 + 4 = 52. Any other total would shift
  // all later records.
  return padded(name, 32) + padded(code, 4) + "--------" + le16(0) + le16(0) + "    ";
}

/// A parameter record.
std::string parameterRecord(const std::string& name) {
  // 26 + 1 + 6 + 6 + 13 = 52; the last 13 blanks cover the version and checksum fields, which
  // carry data in the header.
  return padded(name, 26) + "1" + padded("----", 6) + padded("----", 6) + std::string(13, ' ');
}

/// A data file of the given header and records, the header's checksum
/// either the right one or `crc`.
std::string cmdFile(const std::string& field1, const std::string& field2,
                    const std::vector<std::string>& records, std::optional<std::string> crc = {}) {
  std::string body;
  for (const std::string& r : records) body += r;
  // The checksum skips the first 52 bytes, so 52 blanks can stand in for the header that is still
  // being built. The record number stored counts the header too: two command records give 3.
  const std::string header = std::string(36, ' ') + padded(field1, 4) + padded(field2, 4) +
                             le16(0) + le16(static_cast<std::int16_t>(records.size() + 1)) +
                             padded(crc.value_or(dbConvChecksum(std::string(52, ' ') + body)), 4);
  return header + body;
}

std::string parFile(const std::string& version, const std::vector<std::string>& records,
                    std::optional<std::string> crc = {}) {
  std::string body;
  for (const std::string& r : records) body += r;
  // As in `cmdFile`, the blanks stand in for the unfinished header; its own widths are 39 + 9 + 4
  // = 52.
  const std::string header = std::string(39, ' ') + padded(version, 9) +
                             padded(crc.value_or(dbConvChecksum(std::string(52, ' ') + body)), 4);
  return header + body;
}

class DbConvHeaderTest : public ::testing::Test {
 protected:
  DbConvHeaderTest() {
    machine.put(kCmdHost, cmdFile("01.0", "3",
                                  {commandRecord("SALE", "1020"), commandRecord("PRINT", "1005")}));
    machine.put(kParHost, parFile("  1.03", {parameterRecord("Amount")}));
  }

  /// The start-up check, then the connection's information lines.
  Lines checkThenInfo() {
    CALCOLARC(machine.fs(), "C:\\KR", checks, sink());
    DbConvInfo info(machine.fs(), "C:\\KR", checks, sink());
    // The call goes through the port's base class, so the override is tested the way a holder of
    // the port would reach it.
    DbConvInfoPort& port = info;
    port.ESTRAIINFODBCONV("");
    return traced;
  }
  TraceSink sink() {
    // Both steps append to the same list, which lets a test check the order of error lines and
    // information lines together.
    return [this](const std::string& line) { traced.push_back(line); };
  }
  std::string crcOf(const char* host) const { return dbConvChecksum(machine.hostRead(host)); }

  platform::winpath::TempMachine machine;
  DbConvChecks checks;
  Lines traced;
};

TEST_F(DbConvHeaderTest, ValidFilesShowTheirVersionsAndStoredChecksums) {
  EXPECT_EQ((DbCmdHeader{
                .Campo1 = "01.0", .Campo2 = "3   ", .NumeroParametri = 3, .Crc = crcOf(kCmdHost)}),
            readDbCmdHeader(machine.fs(), "C:\\KR\\DbCmdKM.dat"));
  // The name is given in another letter case on purpose: the lookup must find the file as a
  // Windows path would.
  EXPECT_EQ((DbParHeader{.Versione = "  1.03   ", .Crc = crcOf(kParHost)}),
            readDbParHeader(machine.fs(), "C:\\KR\\dbparkm.DAT"));

  // The command label is "01.0" followed by "3   ", so three padding blanks and the separator's
  // own blank stand before the dashes. The parameter version loses its blanks on both sides.
  EXPECT_EQ((Lines{" DB CMD XML     : 01.03    --- " + crcOf(kCmdHost) + "  (OK)",
                   " DB PAR XML     : 1.03 --- " + crcOf(kParHost) + "  (OK)"}),
            checkThenInfo());
  EXPECT_FALSE(checks.FlagKoDbCmd);
  EXPECT_FALSE(checks.FlagKoDbPar);
}

TEST_F(DbConvHeaderTest, BadChecksumsMarkTheirFileKO) {
  struct Case {
    const char* what;
    std::string cmd;
    std::string par;
    bool cmdKo;
    bool parKo;
  };
  // The valid contents are copied before the loop, because each case overwrites the files they
  // come from.
  const std::string goodCmd = machine.hostRead(kCmdHost);
  const std::string goodPar = machine.hostRead(kParHost);
  // The extra "x" changes the sum of the body while the stored checksum stays. In the last case
  // the one byte FF sums to 255, or "00FF", so the stored "00ff" differs by letter case alone.
  const Case cases[] = {
      {"wrong stored checksum", cmdFile("01.0", "3", {commandRecord("SALE", "1020")}, "1234"),
       goodPar, true, false},
      {"a byte after the last record", goodCmd + "x", goodPar, true, false},
      {"checksum in lower case", goodCmd, parFile("1.03", {"\xFF"}, "00ff"), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine.put(kCmdHost, c.cmd);
    machine.put(kParHost, c.par);
    // `checkThenInfo` returns everything collected so far, so lines of the previous case would
    // break the count of two.
    traced.clear();
    const Lines lines = checkThenInfo();
    EXPECT_EQ(c.cmdKo, checks.FlagKoDbCmd);
    EXPECT_EQ(c.parKo, checks.FlagKoDbPar);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(c.cmdKo ? "  (KO)" : "  (OK)", lines[0].substr(lines[0].size() - 6));
    EXPECT_EQ(c.parKo ? "  (KO)" : "  (OK)", lines[1].substr(lines[1].size() - 6));
  }
  // The line shows the stored checksum, not the computed one (00FF).
  EXPECT_EQ(" DB PAR XML     : 1.03 --- 00ff  (KO)", traced[1]);
}

TEST_F(DbConvHeaderTest, AMissingFileIsTracedAndNeverCreated) {
  std::filesystem::remove(machine.root() + "/" + kParHost);
  // The command file is checked and reported before the parameter file is missed, in both calls,
  // hence one good line between two errors.
  EXPECT_EQ((Lines{" -----> Errore in routine CALCOLARC :  53",
                   " DB CMD XML     : 01.03    --- " + crcOf(kCmdHost) + "  (OK)",
                   " -----> Errore in routine ESTRAIINFODBCONV :  53"}),
            checkThenInfo());
  EXPECT_FALSE(checks.FlagKoDbCmd);
  EXPECT_FALSE(checks.FlagKoDbPar);  // not compared
  EXPECT_FALSE(machine.hostExists(kParHost));

  // Without the command file the parameter line is not reached either.
  std::filesystem::remove(machine.root() + "/" + kCmdHost);
  traced.clear();
  ESTRAIINFODBCONV(machine.fs(), "C:\\KR", checks, sink());
  EXPECT_EQ(Lines{" -----> Errore in routine ESTRAIINFODBCONV :  53"}, traced);
  EXPECT_FALSE(machine.hostExists(kCmdHost));
  // The lambda returns 0 if nothing is thrown, so a read that wrongly succeeds fails the
  // comparison too.
  EXPECT_EQ(76, [&] {
    try {
      readDbCmdHeader(machine.fs(), "C:\\NOKR\\DbCmdKM.dat");
    } catch (const VbError& e) {
      return e.number();
    }
    return 0;
  }());
}

TEST_F(DbConvHeaderTest, ShortFilesReadAsEmptyFieldsAndCheckKO) {
  const std::string full = machine.hostRead(kCmdHost);
  EXPECT_EQ(DbCmdHeader{}, decodeDbCmdHeader(full.substr(0, 30)));
  EXPECT_EQ((DbCmdHeader{.Campo1 = "01.0", .Campo2 = "3 ", .NumeroParametri = 0, .Crc = ""}),
            decodeDbCmdHeader(full.substr(0, 42)));
  // With 47 bytes only the first byte of the number at offset 46 is present, and half a number
  // reads as 0.
  EXPECT_EQ((DbCmdHeader{.Campo1 = "01.0", .Campo2 = "3   ", .NumeroParametri = 0, .Crc = ""}),
            decodeDbCmdHeader(full.substr(0, 47)));
  EXPECT_EQ("0000", dbConvChecksum(full.substr(0, 52)));
  EXPECT_EQ("0000", dbConvChecksum(""));

  // Both files exist, so no error 53 is traced; the empty stored checksum is compared with "0000"
  // and fails.
  machine.put(kCmdHost, full.substr(0, 30));
  machine.put(kParHost, "");
  EXPECT_EQ((Lines{" DB CMD XML     :  ---   (KO)", " DB PAR XML     :  ---   (KO)"}),
            checkThenInfo());
}

TEST(CHECKFILECRC, LowSixteenBitsInUpperCaseHex) {
  struct Case {
    std::uint32_t sum;
    const char* text;
  };
  const Case cases[] = {{0, "0000"},     {15, "000F"},    {109517, "ABCD"},
                        {65535, "FFFF"}, {65536, "0000"}, {0xFFFFFFFFu, "FFFF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sum);
    EXPECT_EQ(c.text, CHECKFILECRC(c.sum));
  }
  // 0x80 + 0x80 + 0x02 is 0x0102. Added as signed characters the bytes would give "FF02", and the
  // 52 header bytes must not count at all.
  EXPECT_EQ("0102", dbConvChecksum(std::string(52, 'h') + "\x80\x80\x02"));
}

}  // namespace
}  // namespace kevarun

/*
 * Decodes the header record of the two data files, recomputes their checksums and writes their
 * state to the trace. `CALCOLARC` reads both files whole and stores the verdicts in a
 * `DbConvChecks`; `ESTRAIINFODBCONV` later rereads just the headers and prints those stored
 * verdicts without computing anything again. The check has to run first, since flags still at
 * their default print as OK. Read errors travel as VbError up to the trap in these two functions.
 */
#include "kevarun/commands/dbconv_header.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "kevarun/basic/strings.h"
#include "kevarun/basic/vb_error.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

namespace {

/// Up to `count` bytes from the start of an existing file; file errors become
/// the runtime's numbers (53 missing file, 76 missing folder).
std::string readStart(platform::winpath::FileSystem& files, std::string_view path,
                      std::optional<std::size_t> count) {
  try {
    auto file = files.openFile(path, platform::winpath::OpenMode::Read);
    // Without a count the whole file is read, as the checksum needs; the header readers pass 52
    // and leave the records unread.
    return file->read(count ? *count : static_cast<std::size_t>(file->size()));
  } catch (const platform::winpath::FileError& e) {
    throw toVbError(e);
  }
}

std::string verdict(bool ko) {
  return ko ? "  (KO)" : "  (OK)";
}

std::string inFolder(std::string_view programFolder, const char* name) {
  // The file name constants begin with a backslash, so the folder is expected without one at its
  // end: "C:\KR" gives "C:\KR\DbCmdKM.dat".
  return std::string(programFolder) + name;
}

}  // namespace

std::string dbConvText(std::string_view bytes, std::size_t offset, std::size_t width) {
  // `substr` throws when the offset lies beyond the end, so this test must come first. A width
  // reaching past the end is simply cut: offset 40 in 42 bytes gives two characters.
  if (offset >= bytes.size()) return {};
  return std::string(bytes.substr(offset, width));
}

std::int16_t dbConvInteger(std::string_view bytes, std::size_t offset) {
  if (offset + 2 > bytes.size()) return 0;
  // Without the unsigned casts a byte from 0x80 up would be sign-extended and spoil the other half
  // of the number.
  const auto lo = static_cast<unsigned char>(bytes[offset]);
  const auto hi = static_cast<unsigned char>(bytes[offset + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

DbCmdHeader decodeDbCmdHeader(std::string_view bytes) {
  return {.Campo1 = dbConvText(bytes, 36, 4),
          .Campo2 = dbConvText(bytes, 40, 4),
          .NumeroParametri = dbConvInteger(bytes, 46),
          .Crc = dbConvText(bytes, 48, 4)};
}

DbParHeader decodeDbParHeader(std::string_view bytes) {
  return {.Versione = dbConvText(bytes, 39, 9), .Crc = dbConvText(bytes, 48, 4)};
}

DbCmdHeader readDbCmdHeader(platform::winpath::FileSystem& files, std::string_view path) {
  return decodeDbCmdHeader(readStart(files, path, kDbConvRecordSize));
}

DbParHeader readDbParHeader(platform::winpath::FileSystem& files, std::string_view path) {
  return decodeDbParHeader(readStart(files, path, kDbConvRecordSize));
}

std::string CHECKFILECRC(std::uint32_t sum) {
  char text[5];
  // Each mask leaves one byte and so exactly two digits, which fills the buffer with its
  // terminator. 109517 is 0x1ABCD: the leading 1 is dropped and "ABCD" remains.
  std::snprintf(text, sizeof text, "%02X%02X", (sum >> 8) & 0xFFu, sum & 0xFFu);
  return text;
}

std::string dbConvChecksum(std::string_view fileBytes) {
  // An overflow of the 32-bit sum does no harm, since wrapping leaves the low 16 bits correct.
  std::uint32_t sum = 0;
  if (fileBytes.size() > kDbConvRecordSize) {
    for (char byte : fileBytes.substr(kDbConvRecordSize)) sum += static_cast<unsigned char>(byte);
  }
  return CHECKFILECRC(sum);
}

bool CALCOLARC(platform::winpath::FileSystem& files, std::string_view programFolder,
               DbConvChecks& checks, const TraceSink& traceFileOnly) {
  checks = {};
  trapErrors(traceFileOnly, ErrorTail::routineColon("CALCOLARC"), [&] {
    const std::string cmd = readStart(files, inFolder(programFolder, kDbCmdFile), {});
    // Stored and computed checksum come from the same read. A file of 48 bytes or fewer has an
    // empty stored checksum, which differs from "0000", so it is flagged.
    checks.FlagKoDbCmd = decodeDbCmdHeader(cmd).Crc != dbConvChecksum(cmd);
    const std::string par = readStart(files, inFolder(programFolder, kDbParFile), {});
    checks.FlagKoDbPar = decodeDbParHeader(par).Crc != dbConvChecksum(par);
  });
  return true;
}

void ESTRAIINFODBCONV(platform::winpath::FileSystem& files, std::string_view programFolder,
                      const DbConvChecks& checks, const TraceSink& traceFileOnly,
                      const std::string& /*Testo*/) {
  trapErrors(traceFileOnly, ErrorTail::routineColon("ESTRAIINFODBCONV"), [&] {
    const DbCmdHeader cmd = readDbCmdHeader(files, inFolder(programFolder, kDbCmdFile));
    // This line is written before the parameter file is opened, so it survives a failure there.
    // `Campo2` keeps its padding, while `Versione` below is trimmed.
    traceFileOnly(" DB CMD XML     : " + cmd.Campo1 + cmd.Campo2 + " --- " + cmd.Crc +
                  verdict(checks.FlagKoDbCmd));
    const DbParHeader par = readDbParHeader(files, inFolder(programFolder, kDbParFile));
    traceFileOnly(" DB PAR XML     : " + trim(par.Versione) + " --- " + par.Crc +
                  verdict(checks.FlagKoDbPar));
  });
}

// The verdicts are held by reference, so a check made after construction still shows in later
// trace lines.
DbConvInfo::DbConvInfo(platform::winpath::FileSystem& files, std::string programFolder,
                       const DbConvChecks& checks, TraceSink traceFileOnly)
    : files_(files),
      programFolder_(std::move(programFolder)),
      checks_(checks),
      traceFileOnly_(std::move(traceFileOnly)) {}

void DbConvInfo::ESTRAIINFODBCONV(const std::string& Testo) {
  // The qualified name is needed because the member function hides the free function of the same
  // name.
  kevarun::ESTRAIINFODBCONV(files_, programFolder_, checks_, traceFileOnly_, Testo);
}

}  // namespace kevarun

#pragma once
// The header records of the two conversion data files in the program folder,
// "DbCmdKM.dat" (the XML commands) and "DbParKM.dat" (their parameters): the
// files' version labels and checksums, the checksum check made once at
// start-up, and the two information lines that every connection writes to
// the trace. The data files are only ever read; nothing here creates one.
//
// Both files are fixed 52-byte records; record 1 is the header:
//   DbCmdKM.dat  offset 36 `Campo1` (4) and 40 `Campo2` (4): the version label
//                offset 46 `NumeroParametri` (16-bit LE): N, the last command record
//                offset 48 `Crc` (4)
//   DbParKM.dat  offset 39 `Versione` (9), offset 48 `Crc` (4)
// The checksum of a file is the sum of its bytes from offset 52 to the end,
// its low 16 bits as four upper-case hexadecimal digits.

#include <cstdint>
#include <string>
#include <string_view>

#include "kevarun/basic/error_trap.h"
#include "kevarun/link/settings_trace.h"

namespace platform::winpath {
class FileSystem;
}

namespace kevarun {

inline constexpr std::size_t kDbConvRecordSize = 52;
/// The data files, relative to the program folder.
inline constexpr const char* kDbCmdFile = "\\DbCmdKM.dat";
inline constexpr const char* kDbParFile = "\\DbParKM.dat";

/// A text field of a record at `offset` in `bytes`, as far as they reach:
/// empty past the end, cut where the end cuts it.
std::string dbConvText(std::string_view bytes, std::size_t offset, std::size_t width);
/// A 16-bit little-endian integer at `offset`; 0 when the bytes end inside it.
std::int16_t dbConvInteger(std::string_view bytes, std::size_t offset);

/// Record 1 of "DbCmdKM.dat", texts as stored (blanks kept).
struct DbCmdHeader {
  std::string Campo1;
  std::string Campo2;
  std::int16_t NumeroParametri = 0;
  std::string Crc;
  bool operator==(const DbCmdHeader&) const = default;
};

/// Record 1 of "DbParKM.dat", texts as stored (blanks kept).
struct DbParHeader {
  std::string Versione;
  std::string Crc;
  bool operator==(const DbParHeader&) const = default;
};

/// The header fields of the first bytes of a file. A file shorter than a
/// record reads as if it ended in empty fields: a field past the end is
/// empty, a field cut by the end keeps the bytes there are, a number cut by
/// it is 0.
DbCmdHeader decodeDbCmdHeader(std::string_view bytes);
DbParHeader decodeDbParHeader(std::string_view bytes);

/// Reads the header of the file at `path`. Raises VbError 53 when the file is
/// missing, 76 when its folder is, and the file error of a failed read.
DbCmdHeader readDbCmdHeader(platform::winpath::FileSystem& files, std::string_view path);
DbParHeader readDbParHeader(platform::winpath::FileSystem& files, std::string_view path);

/// `CHECKFILECRC(sum)`: the second-lowest byte of the sum, then its lowest,
/// each as two upper-case hexadecimal digits ("ABCD" for 109517).
std::string CHECKFILECRC(std::uint32_t sum);

/// The checksum text of a whole data file (its bytes from offset 52 on); "0000"
/// for a file made of its header alone, or shorter.
std::string dbConvChecksum(std::string_view fileBytes);

/// The checksum verdicts of start-up, kept for the rest of the run.
struct DbConvChecks {
  /// `FlagKoDbCmd`, `FlagKoDbPar`: the header's stored checksum differs from
  /// the computed one (letter case counts).
  bool FlagKoDbCmd = false;
  bool FlagKoDbPar = false;
};

/// `CALCOLARC()`: clears both flags, then checks "DbCmdKM.dat" and
/// "DbParKM.dat" in `programFolder` in this order. A file that cannot be
/// read (missing: 53) ends the check with the trace-file line " -----> Errore
/// in routine CALCOLARC : " + the number; the flag of a file not yet checked
/// stays false. Returns true in every case.
bool CALCOLARC(platform::winpath::FileSystem& files, std::string_view programFolder,
               DbConvChecks& checks, const TraceSink& traceFileOnly);

/// `ESTRAIINFODBCONV(Testo)`: `Testo` is not used. Writes to `traceFileOnly`
///   " DB CMD XML     : " + Campo1 + Campo2 + " --- " + Crc + "  (OK)" / "  (KO)"
///   " DB PAR XML     : " + Versione trimmed + " --- " + Crc + "  (OK)" / "  (KO)"
/// with the verdicts of start-up (`checks`) and the stored checksums. A file
/// that cannot be read ends the call with the line " -----> Errore in routine
/// ESTRAIINFODBCONV : " + the number, so a line not yet written is missing.
void ESTRAIINFODBCONV(platform::winpath::FileSystem& files, std::string_view programFolder,
                      const DbConvChecks& checks, const TraceSink& traceFileOnly,
                      const std::string& Testo = "");

/// ESTRAIINFODBCONV as the link's settings trace calls it. Everything given
/// must outlive this object.
class DbConvInfo final : public DbConvInfoPort {
 public:
  DbConvInfo(platform::winpath::FileSystem& files, std::string programFolder,
             const DbConvChecks& checks, TraceSink traceFileOnly);
  void ESTRAIINFODBCONV(const std::string& Testo) override;

 private:
  platform::winpath::FileSystem& files_;
  std::string programFolder_;
  const DbConvChecks& checks_;
  TraceSink traceFileOnly_;
};

}  // namespace kevarun

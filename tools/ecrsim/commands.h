#pragma once
// The register's command set: one handler per command code, each reading the
// command's fields, changing the register's state and building the reply.
// A reply's field 1 is the command code as received (so "002" is answered
// "002"), field 2 the result ("0" success); the rest belongs to the command.
// The table of every code and its answer is in command_table.cpp.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ecrsim/frame_codec.h"
#include "tools/ecrsim/register_state.h"

namespace ecrsim {

/// Result codes the register gives besides "0".
namespace result {
inline constexpr const char* kOk = "0";
/// The command is not allowed in the present fiscal state.
inline constexpr const char* kWrongState = "1";
/// A field is missing or out of range, or the item does not exist.
inline constexpr const char* kBadArgument = "2";
/// End of a table read (departments, hours, rows).
inline constexpr const char* kEndOfTable = "3";
/// A resume command found the printer still not ready.
inline constexpr const char* kNotReady = "5";
/// Cover or electronic journal open; details through "100".
inline constexpr const char* kCoverOpen = "6";
/// Paper end (or cartridge end); details through "100".
inline constexpr const char* kPaperEnd = "7";
/// Paper end in the middle of a document: the print waits for "1399"
/// (997, commands 1300..1399) or "1099" (998, the others).
inline constexpr const char* kInterrupted13xx = "997";
inline constexpr const char* kInterrupted = "998";
/// The key is not in the computer position.
inline constexpr const char* kKeyNotInCom = "999";
}  // namespace result

/// A received command: its fields, field 0 the code text.
class Command {
 public:
  explicit Command(const Fields& fields) : fields_(fields) {}
  const std::string& code() const { return fields_[0]; }
  /// Field i, "" past the last one.
  const std::string& arg(std::size_t i) const;
  /// Leading whole number of field i (blanks skipped, sign allowed), 0 when
  /// there is none.
  std::int64_t num(std::size_t i) const;
  std::size_t size() const { return fields_.size(); }
  const Fields& fields() const { return fields_; }

  /// The reply [code, result, rest...].
  Fields reply(std::string_view resultCode, std::vector<std::string> rest = {}) const;
  Fields ok(std::vector<std::string> rest = {}) const {
    return reply(result::kOk, std::move(rest));
  }

 private:
  const Fields& fields_;
};

/// Leading whole number of a text, as Command::num().
std::int64_t leadingNumber(std::string_view text);

/// What a handler may do besides replying: queue frames the register sends
/// on its own after the reply.
struct Effects {
  std::vector<Fields> events;
};

using Handler = Fields (*)(RegisterState&, const Command&, Effects&);

struct CommandInfo {
  int code;
  Handler handler;
  /// The command prints: refused (or interrupted) while the printer is not
  /// ready.
  bool prints;
};

/// The handler of a code, nullptr for a code the register does not know
/// (answered "0" with nothing else).
const CommandInfo* findCommand(int code);
/// Every code handled, ascending (for --help).
std::vector<int> supportedCodes();

// Handlers, by family (commands_link.cpp, commands_document.cpp,
// commands_data.cpp).
Fields plainOk(RegisterState&, const Command&, Effects&);
Fields versionRead(RegisterState&, const Command&, Effects&);
Fields printerDetail(RegisterState&, const Command&, Effects&);
Fields journalKind(RegisterState&, const Command&, Effects&);
Fields keyRotation(RegisterState&, const Command&, Effects&);
Fields session(RegisterState&, const Command&, Effects&);
Fields beep(RegisterState&, const Command&, Effects&);
Fields openDrawer(RegisterState&, const Command&, Effects&);
Fields infoRead(RegisterState&, const Command&, Effects&);
Fields status(RegisterState&, const Command&, Effects&);
Fields rtQuery(RegisterState&, const Command&, Effects&);
Fields valueTable(RegisterState&, const Command&, Effects&);
Fields openDocumentType(RegisterState&, const Command&, Effects&);
Fields registerInfo(RegisterState&, const Command&, Effects&);
Fields invoiceNumber(RegisterState&, const Command&, Effects&);
Fields rtTable(RegisterState&, const Command&, Effects&);

Fields openDocument10xx(RegisterState&, const Command&, Effects&);
Fields documentLine10xx(RegisterState&, const Command&, Effects&);
Fields voidDocument10xx(RegisterState&, const Command&, Effects&);
Fields closeDocument10xx(RegisterState&, const Command&, Effects&);
Fields dailyClosing(RegisterState&, const Command&, Effects&);
Fields resumePrint(RegisterState&, const Command&, Effects&);
Fields saleLine(RegisterState&, const Command&, Effects&);
Fields textLine(RegisterState&, const Command&, Effects&);
Fields payment(RegisterState&, const Command&, Effects&);
Fields closeNonFiscal(RegisterState&, const Command&, Effects&);
Fields closeReceipt(RegisterState&, const Command&, Effects&);
Fields voidReceipt(RegisterState&, const Command&, Effects&);
Fields endPayment(RegisterState&, const Command&, Effects&);
Fields closeAppendix(RegisterState&, const Command&, Effects&);
Fields closeSection(RegisterState&, const Command&, Effects&);
Fields openInvoice(RegisterState&, const Command&, Effects&);

Fields reportRead(RegisterState&, const Command&, Effects&);
Fields reportDelete(RegisterState&, const Command&, Effects&);
Fields departmentRow(RegisterState&, const Command&, Effects&);
Fields rtRow(RegisterState&, const Command&, Effects&);
Fields hourRow(RegisterState&, const Command&, Effects&);

}  // namespace ecrsim

#pragma once
// The rules of the client PCs' protocol that need no socket: which codes a
// client may send to the register and how a message becomes register
// frames, and the reply time-out of a queued frame. The server (client_server.h) and the dispatcher
// (client_dispatcher.h) apply them.
//
//   "1090;7;\"ABC\";1090;8;XY"  -> two frames: 1090|7|ABC and 1090|8|XY
//   "713;9;9"                   -> one frame: 713 (the fields are dropped)
//   "500;1", "99999"            -> refused: not admitted, or no 16-bit code

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kevarun/commands/command_fields.h"

namespace kevarun {

/// The code of a client message: its leading number rounded half to even
/// as a 16-bit integer; nothing when that number does not fit.
std::optional<std::int16_t> clientMessageCode(std::string_view message);

/// The number of a message in plain decimal form ("1090" for "1090;1;abc",
/// "0" for "HELLO"); with `nearestLong` rounded to a 32-bit integer first.
/// A number too large for that form gives field 0 of the message's split.
std::string clientMessageNumber(std::string_view message, bool nearestLong,
                                const CampiComando& fields);

/// The frames that a message with `code` and the split `fields` puts into
/// the queue `List4`, in order; empty when the code is not admitted. Raises
/// VbError 5 when a field the frames carry cannot be encoded, and 6 when a
/// field read as a code is a number beyond the double range ("1E400").
std::vector<std::string> clientFrames(std::int16_t code, const CampiComando& fields);

/// A message holds a field that no frame field can carry (over 223 bytes).
bool holdsOverlongField(const CampiComando& fields);

/// The text of the first field of an encoded frame: the code whose reply
/// the frame awaits. Empty for a frame too short to hold it.
std::string frameCode(std::string_view frame);

/// How long the dispatcher waits for the register's reply to a frame with
/// the code `code`: the long wait for the codes 1000 to 1099.
int clientReplyTimeoutMs(std::string_view code);

}  // namespace kevarun

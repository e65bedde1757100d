#pragma once
// The exit-status INI ("\Status.ini", "\Status1.ini" to "\Status4.ini" in the
// program folder): in which state the last disconnect or exit left the
// register's current document, so that a document the program opened with
// a 10xx command is closed with the same family after a restart. One
// section "STATO", one key "Completato":
//   "0" the register was in Monitor state ("41"), no document open;
//   "1" a document was open and `FlagDocumento10xx` was set;
//   "2" a document was open and `FlagDocumento10xx` was clear.

#include <functional>
#include <string_view>

#include "kevarun/basic/error_trap.h"

namespace platform::profile {
struct ProfileFiles;
}

namespace kevarun {

/// `SCRIVISTATUSUSCITA`: asks `channelOpen` (the driver control's
/// channel-open property) and, when the channel is open, writes
/// "Completato" from `StatoFiscale` (the last decoded fiscal state text) and
/// `FlagDocumento10xx`. A closed channel leaves the file as it is. A
/// run-time error (a failing query included) ends the routine and is traced
/// as its error tail.
void SCRIVISTATUSUSCITA(platform::profile::ProfileFiles& files, std::string_view path,
                        const std::function<bool()>& channelOpen, std::string_view StatoFiscale,
                        bool FlagDocumento10xx, const TraceSink& traceFileOnly);

/// `LEGGISTATOUSCITA`: `FlagDocumento10xx` := whether "Completato" reads
/// "1" (blanks around it allowed); any other text, a missing key or file
/// give False. A run-time error is traced and leaves the flag as it was.
void LEGGISTATOUSCITA(platform::profile::ProfileFiles& files, std::string_view path,
                      bool& FlagDocumento10xx, const TraceSink& traceFileOnly);

}  // namespace kevarun

/*
 * Condenses the register's state at exit into one digit in an INI file and turns that digit back
 * into a flag later. Both routines use the section and key below, so they must change together,
 * and both run their bodies inside the error trap.
 */
#include "kevarun/settings/exit_status.h"

#include <string>

#include "kevarun/basic/strings.h"
#include "kevarun/settings/config_ini.h"
#include "platform/profile/private_profile.h"

namespace kevarun {

namespace {

constexpr const char* kSection = "STATO";
constexpr const char* kKey = "Completato";

}  // namespace

void SCRIVISTATUSUSCITA(platform::profile::ProfileFiles& files, std::string_view path,
                        const std::function<bool()>& channelOpen, std::string_view StatoFiscale,
                        bool FlagDocumento10xx, const TraceSink& traceFileOnly) {
  trapErrors(traceFileOnly, ErrorTail::routine("SCRIVISTATUSUSCITA"), [&] {
    if (!channelOpen()) return;
    // State "41" is tested first and wins: "41" with the flag set still gives "0", while "42" with
    // it set gives "1".
    const char* value = StatoFiscale == "41" ? "0" : FlagDocumento10xx ? "1" : "2";
    // As with the Windows call, a file that cannot be written keeps its value.
    platform::profile::writePrivateProfileString(files, kSection, kKey, value, path);
  });
}

void LEGGISTATOUSCITA(platform::profile::ProfileFiles& files, std::string_view path,
                      bool& FlagDocumento10xx, const TraceSink& traceFileOnly) {
  trapErrors(traceFileOnly, ErrorTail::routine("LEGGISTATOUSCITA"), [&] {
    // The empty default makes a missing key compare unequal to "1", which clears the flag.
    std::string value = platform::profile::getPrivateProfileString(files, kSection, kKey, "",
                                                                   kSettingValueBuffer, path);
    FlagDocumento10xx = trim(value) == "1";
  });
}

}  // namespace kevarun

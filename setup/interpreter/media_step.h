#pragma once
// What the statements that fetch media or hand actions to the native engine
// share: the media step of a statement (its media block brought into the
// installer cache when the setup's sources are kept there), the one outcome
// of a media block that cannot be had, and the end of a run after a failed
// action. Main thread only.

#include <cstdint>
#include <string_view>

namespace setup {

class Statement;

/// The media mode in which the setup's sources are kept in the installer
/// cache and fetched there block by block.
inline constexpr int kMediaInCache = 2;

/// The statement's media step: with media mode 2, a media location for the
/// statement and ABORTEDONERROR not true, the location's block is fetched
/// (`RelocateInstallerCache`) with the current web media block's addresses,
/// archive and descriptor. A fetch that fails takes mediaFailure's outcome.
/// True when the run goes on, false when it ended.
bool fetchStatementMedia(Statement& statement);

/// Fetches media block `block` as the media step does, whatever the
/// statement's own media location (ABORTEDONERROR and the media mode are
/// the caller's to test). True when the run goes on.
bool fetchMediaBlock(Statement& statement, std::string_view block);

/// A media block could not be had (`message` says why): unless the run is
/// silent a stop box shows the message under the wizard caption, the
/// taskbar button in its error state meanwhile. With ABORTONERROR true the
/// native rollback runs and the run ends (kExitMediaUnavailable); otherwise
/// ABORTEDONERROR := "TRUE" (context "Weblock Abort") and the statement goes
/// on. True when the run goes on.
bool mediaFailure(Statement& statement, std::string_view message);

/// Ends the run after the statement (its normal exit) with `exitCode`,
/// `reason` traced and told on the error output with the statement's
/// number and name.
void endRunAfterFailedAction(Statement& statement, std::uint32_t exitCode, std::string_view reason);

}  // namespace setup

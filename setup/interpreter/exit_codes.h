#pragma once
// The exit codes of `setup`, besides 0 and the value a script sets.

#include <cstdint>

namespace setup {

/// The command line holds an argument setup does not know (a usage line on
/// the error output; nothing else is done).
inline constexpr std::uint32_t kExitUsage = 2;
/// An error escaped the start-up ("Runtime error in install: ").
inline constexpr std::uint32_t kExitRuntimeError = 11;
/// A statement of the script failed at run time ("Runtime error in setup
/// script:"), whether the run was silent or not.
inline constexpr std::uint32_t kExitScriptError = 12;
/// The program file carries no script payload ("For internal use only").
inline constexpr std::uint32_t kExitNoPayload = 13;
/// The setup archive beside the program is missing.
inline constexpr std::uint32_t kExitResourceNotFound = 14;
/// The setup archive cannot be extracted.
inline constexpr std::uint32_t kExitResourceDecompression = 15;
/// The native engine could not carry out a statement's action: the run
/// ended there (after the engine's rollback).
inline constexpr std::uint32_t kExitNativeActionFailed = 16;
/// A statement's media block could not be fetched and ABORTONERROR ended
/// the run (after the native rollback).
inline constexpr std::uint32_t kExitMediaUnavailable = 17;
/// No machine root can be used: none is named (it would be the host's own
/// "/", or there is no home folder to keep it in) or it cannot be made.
/// Nothing was done.
inline constexpr std::uint32_t kExitNoMachineRoot = 18;
/// The rollback of failed native changes could not be carried out (its
/// undo entries could not be read or taken back): what it left is named on
/// the error output, and the next run of the product finishes it.
inline constexpr std::uint32_t kExitRollbackFailed = 19;
/// An error that no handler caught.
inline constexpr std::uint32_t kExitUncaughtError = 217;
/// The script checker rejected the script.
inline constexpr std::uint32_t kExitScriptRejected = 314;

}  // namespace setup

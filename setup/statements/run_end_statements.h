#pragma once
// The statements that end the run by the statement loop's normal exit
// ("Terminate Install", "Terminate with Exit Code" and the three reboot
// statements) and the two that register code ("Register Library" and
// "Remove Assemblies").

namespace setup {

class StatementHandlers;

/// "Terminate Install": the loop is left. "Terminate with Exit Code":
/// parameter 1 expanded and read as a 32-bit integer (0 when it is none)
/// becomes the process exit code, all 32 bits of it; the loop is left.
///
/// "Reboot Computer": a restart is asked for (`ShutdownWindows`); the loop
/// is left. "Reboot and Resume" and "Reboot and Login" first have the setup
/// start again after the restart: once (RunOnce) or at every logon until a
/// later run removes it (Run), under HKEY_LOCAL_MACHINE when ALLUSERS is
/// true, else HKEY_CURRENT_USER; the value is named by the product code's
/// first eight digits and holds the program in double quotes (the
/// self-extractor's path given with "/m=", else the running program's),
/// then a blank and CMDLINE when that is not empty. A registry failure is
/// ignored: the restart is asked for all the same.
///
/// "Register Library": the file of parameter 1 (a path) registered, or
/// unregistered unless parameter 2 is true, with redirection off and the
/// script's registry view; "TRUE" or "FALSE" into the variable of parameter
/// 3. "Remove Assemblies": the assemblies the run's package lists removed
/// from the assembly cache with the newer framework's tool, else the older
/// one's, else the oldest framework's own gacutil.exe; redirection off
/// throughout; nothing reported to the script.
void addRunEndingStatements(StatementHandlers& handlers);

}  // namespace setup

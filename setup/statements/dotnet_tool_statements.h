#pragma once
// The statements that run a .NET Framework tool on an assembly, at once and
// without an undo entry: "Generate Native Images" (ngen.exe), "Run .NET
// Installer Class" (installutil.exe) and "Register Assembly" (regasm.exe).
//
// Each tries the framework versions 4.0.30319, 2.0.50727 and 1.1.4322 in
// that order, the tool of each below the Windows folder's
// "Microsoft.NET\Framework\v<version>\", and stops at the first run that
// exits with 0 (a tool that is not there is not started: it counts as -1
// and the next version runs). A tool
// runs hidden and waited for, in the assembly's folder, with redirection
// off; its arguments are a vector (the option's words, the assembly path,
// and "/silent" for regasm), never a command line a shell reads. Nothing is
// stored.
//
// "Generate Native Images": p1 the assembly (expanded), optionally "|" and
// the install flag (default TRUE): "install" or "uninstall" (version 1.1:
// nothing or "/delete"). "Run .NET Installer Class": p1 the assembly, p2
// the install flag: nothing or "/u". "Register Assembly": p1 the assembly,
// optionally "|" the register flag (default TRUE) and "|" the code base
// flag (default FALSE): "/tlb" or "/tlb /unregister", then "/codebase". An
// assembly without a folder part is a display name
// ("Name, Version=1.0.0.0, Culture=neutral, PublicKeyToken=abc"), looked
// for in the assembly caches ("assembly\GAC_MSIL\", "GAC_32\", "GAC_64\",
// "GAC\" below the Windows folder, then the same below
// "Microsoft.NET\assembly\" with the "v4.0_" folder form); the first file
// that exists is registered, else the display name as it stands.

#include <string>
#include <string_view>
#include <vector>

namespace setup {

class StatementHandlers;

void addDotNetToolStatements(StatementHandlers& handlers);

/// The assembly-cache candidates of a display name under `windowsFolder`
/// (with its trailing backslash), in the order they are tried.
std::vector<std::string> assemblyCacheCandidates(std::string_view windowsFolder,
                                                 std::string_view displayName);

}  // namespace setup

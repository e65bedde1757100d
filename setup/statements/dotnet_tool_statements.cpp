/*
 * Turns three script statements into runs of .NET Framework command-line tools. Each handler
 * splits and expands its parameters, then passes the shared runner a tool name, an assembly and a
 * callback that supplies the arguments. The runner walks the framework table and calls back once
 * per installed version, because the words for one of the tools depend on that version.
 * Registration has an extra step before this, which turns a bare display name into a file in the
 * assembly caches. Nothing is kept between statements, and a handler does not learn whether a run
 * succeeded.
 */
#include "setup/statements/dotnet_tool_statements.h"

#include <array>
#include <cstdint>
#include <functional>

#include "platform/winpath/file_system.h"
#include "setup/interpreter/program_starter.h"
#include "setup/interpreter/statement_table.h"
#include "setup/statements/statement_support.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_layer.h"
#include "setup/system/shell_folders.h"
#include "setup/system/wow64.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

enum class FrameworkVersion { V4, V2, V11 };

// The folder is relative to the Windows folder and ends in a backslash, because the tool's file
// name is appended to it directly.
struct Framework {
  FrameworkVersion version;
  std::string_view folder;
};
// The array order is the order of trial, so moving an entry changes which framework gets the
// assembly first.
constexpr std::array<Framework, 3> kFrameworks = {{
    {FrameworkVersion::V4, "Microsoft.NET\\Framework\\v4.0.30319\\"},
    {FrameworkVersion::V2, "Microsoft.NET\\Framework\\v2.0.50727\\"},
    {FrameworkVersion::V11, "Microsoft.NET\\Framework\\v1.1.4322\\"},
}};

/// `GetWindowsDirectoryA` with its trailing backslash.
std::string windowsFolder() {
  return AddBackslash(kWindowsFolder);
}

/// The words of an option ("/tlb /unregister"), none for "".
std::vector<std::string> optionWords(std::string_view option) {
  // Runs of spaces give no empty words. For "/tlb /unregister" the first space is at 4, so "/tlb"
  // is taken, start becomes 5, and the rest up to the size of 16 is the second word. Quotes have
  // no meaning here, so a path must not go through this function.
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < option.size()) {
    std::size_t end = option.find(' ', start);
    if (end == std::string_view::npos) end = option.size();
    if (end > start) words.emplace_back(option.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// A lookup that throws counts as not installed, so one unreadable folder does not keep the
// remaining frameworks from being tried.
bool toolInstalled(const Statement& s, const std::string& program) {
  try {
    return s.parts().files.isFile(program);
  } catch (const std::exception&) {
    return false;
  }
}

/// Runs `tool` of each framework in turn until one exits with 0. `arguments`
/// gives a version's arguments after the program.
void runFrameworkTool(const Statement& s, std::string_view tool, const std::string& assembly,
                      const std::function<std::vector<std::string>(FrameworkVersion)>& arguments) {
  ScopedScriptPlatform platform(s.parts().wow64, false);
  std::string folder = folderPart(assembly);
  for (const Framework& framework : kFrameworks) {
    std::vector<std::string> command = {windowsFolder() + std::string(framework.folder) +
                                        std::string(tool)};
    // A framework that is not installed answers -1 without a start: the
    // runner would hand a missing tool to its stand-in, which succeeds.
    if (!toolInstalled(s, command.front())) continue;
    // The callback builds a new vector for each version, so its strings can be moved out. The
    // program has to stay the first element of the command.
    for (std::string& argument : arguments(framework.version))
      command.push_back(std::move(argument));
    // Any exit code other than 0 leads to the next framework. When the last one fails too, the
    // function returns without reporting it.
    if (s.parts().programs.ShellExecuteAndWait(command, folder, false, true) == 0) return;
  }
}

/// A flag of a parameter's option part, `absent` when the part is empty.
bool flagOr(const Statement& s, const std::string& text, bool absent) {
  // The raw text is tested before expansion: a variable that expands to nothing goes to TextToBool
  // and does not get the default.
  return text.empty() ? absent : TextToBool(s.expandedText(1, text));
}

// The parameter is split before it is expanded, so a bar inside a variable's value stays part of
// the path.
void generateNativeImages(Statement& s) {
  auto [assemblyText, flagText] = splitAtFirstBar(s.param(1));
  const std::string assembly = s.expandedText(1, assemblyText);
  const bool install = flagOr(s, flagText, true);
  runFrameworkTool(s, "ngen.exe", assembly, [&](FrameworkVersion version) {
    std::string option = version == FrameworkVersion::V11 ? (install ? "" : "/delete")
                                                          : (install ? "install" : "uninstall");
    // An empty option yields no words, so installing with version 1.1 passes the assembly path
    // alone.
    std::vector<std::string> words = optionWords(option);
    words.push_back(assembly);
    return words;
  });
}

void runInstallerClass(Statement& s) {
  const std::string assembly = s.expanded(1);
  const bool install = pathFlag(s, 2);
  runFrameworkTool(s, "installutil.exe", assembly, [&](FrameworkVersion) {
    std::vector<std::string> words = optionWords(install ? "" : "/u");
    words.push_back(assembly);
    return words;
  });
}

/// The display name's file in the assembly caches, or the name itself.
std::string assemblyFile(const Statement& s, const std::string& displayName) {
  platform::winpath::FileSystem& files = s.parts().files;
  // The first hit wins, so a copy below "assembly\" is taken before one below
  // "Microsoft.NET\assembly\".
  for (const std::string& candidate : assemblyCacheCandidates(windowsFolder(), displayName)) {
    try {
      if (files.isFile(candidate)) return candidate;
    } catch (const std::exception&) {
      // A candidate that cannot be looked at is not there.
    }
  }
  return displayName;
}

// Two splits take the parameter apart: "a.dll||TRUE" gives the flags "|TRUE", then an empty
// register part, which defaults to TRUE, and a code base part of TRUE, so the options are "/tlb
// /codebase".
void registerAssembly(Statement& s) {
  auto [assemblyText, flags] = splitAtFirstBar(s.param(1));
  auto [registerText, codeBaseText] = splitAtFirstBar(flags);
  std::string assembly = s.expandedText(1, assemblyText);
  // This must come before the run, which takes its working folder from the assembly's path. A
  // plain file name such as "a.dll" has no folder either and is looked up the same way.
  if (folderPart(assembly).empty()) assembly = assemblyFile(s, assembly);
  std::string option = flagOr(s, registerText, true) ? "/tlb" : "/tlb /unregister";
  if (flagOr(s, codeBaseText, false)) option += " /codebase";
  runFrameworkTool(s, "regasm.exe", assembly, [&](FrameworkVersion) {
    std::vector<std::string> words = optionWords(option);
    // Added after the option is split, so a display name with spaces remains one argument.
    words.push_back(assembly);
    words.emplace_back("/silent");
    return words;
  });
}

/// The text after `marker` up to `end` (the text's end for none); "" when
/// the marker is missing.
std::string fieldAfter(std::string_view text, std::string_view marker, char end) {
  std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return {};
  std::string_view rest = text.substr(at + marker.size());
  if (end != '\0') rest = rest.substr(0, rest.find(end));
  return std::string(rest);
}

}  // namespace

std::vector<std::string> assemblyCacheCandidates(std::string_view windowsFolder,
                                                 std::string_view displayName) {
  // Without a comma the whole text is the name. A missing version or token leaves its place empty,
  // so "Foo" gives "Foo\__\Foo.dll" in the older form.
  const std::string name(displayName.substr(0, displayName.find(',')));
  const std::string token = fieldAfter(displayName, "PublicKeyToken=", '\0');
  const std::string version = fieldAfter(displayName, "Version=", ',');
  const std::string older = name + "\\" + version + "__" + token + "\\" + name + ".dll";
  const std::string newer = name + "\\v4.0_" + version + "__" + token + "\\" + name + ".dll";
  static constexpr std::array<std::string_view, 4> kCaches = {"GAC_MSIL\\", "GAC_32\\", "GAC_64\\",
                                                              "GAC\\"};
  std::vector<std::string> candidates;
  for (std::string_view cache : kCaches)
    candidates.push_back(std::string(windowsFolder) + "assembly\\" + std::string(cache) + older);
  for (std::string_view cache : kCaches)
    candidates.push_back(std::string(windowsFolder) + "Microsoft.NET\\assembly\\" +
                         std::string(cache) + newer);
  return candidates;
}

void addDotNetToolStatements(StatementHandlers& handlers) {
  handlers.set("Generate Native Images", generateNativeImages);
  handlers.set("Run .NET Installer Class", runInstallerClass);
  handlers.set("Register Assembly", registerAssembly);
}

}  // namespace setup

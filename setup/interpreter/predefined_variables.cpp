/*
 * Builds a list of name, value and condition entries from the facts of one run, keeping no state
 * between calls. Three path helpers feed it: folderOfPath finds the cut, folderWithSeparator
 * completes that result, and fileOfPath uses its length to take the rest. An empty input path
 * passes through as empty text, and the choice of SETUPPATH rests on that.
 */
#include "setup/interpreter/predefined_variables.h"

#include "setup/variables/value_text.h"

namespace setup {

std::string folderOfPath(std::string_view path) {
  // The colon counts as a separator too: "C:a.exe" is cut after index 1 and gives "C:".
  std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string folderWithSeparator(std::string_view path) {
  std::string folder = folderOfPath(path);
  // Only a folder ending in a colon gets the backslash. The empty test must come first: back() is
  // undefined on an empty string, and a bare name must not become a root folder.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

std::string fileOfPath(std::string_view path) {
  // Measures with folderOfPath, not folderWithSeparator: for "C:a.exe" the added backslash would
  // make the offset 3 instead of 2 and lose the "a".
  return std::string(path.substr(folderOfPath(path).size()));
}

std::vector<PredefinedVariable> initializationVariables(const PredefinedInputs& in) {
  std::string programFolder = folderWithSeparator(in.programPath);
  std::string sfxPath = folderWithSeparator(in.selfExtractorPath);
  std::string gpoPath = folderWithSeparator(in.groupPolicyPath);
  // A reference, expanded where it is used: the script may change the three.
  std::string setupPath = !gpoPath.empty()   ? "$GPOPATH$"
                          : !sfxPath.empty() ? "$SFXPATH$"
                                             : "$EXEDIR$";
  const std::string t(kTrueText), f(kFalseText);
  // SETUPPATH stands after EXEDIR, SFXPATH and GPOPATH, the names its value may refer to. The
  // entries with a third item, NATIVE_ENGINE and OVERRIDECACHE, give way to an existing value.
  return {
      {"KOLV_TIMEOUT", "10"},
      {"KOLV_COMPRESS_INSTALLER_CACHE", t},
      {"KOLV_DISABLE_ROLLBACK", f},
      {"KOLV_DISABLE_VISTA_RESTART_MANAGER", f},
      {"CHARSET_OVERRIDE", ""},
      {"NATIVE_ENGINE", f, true},
      {"NATIVE_LOGGING", ""},
      {"NATIVE_ROLLBACK", t},
      {"NATIVE_ERROR", "PROMPT"},
      {"NATIVE_OVERWRITE", "PROMPT"},
      {"NATIVE_OVERWRITE_OLDER", f},
      {"NATIVE_PROGRESS", "0"},
      {"DELAYUNTIL_APPLYCHANGES", f},
      {"NATIVE_OVERRIDE_PERMISSIONS", f},
      {"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS", f},
      {"IISHOST", "localhost"},
      {"OVERRIDECACHE", "", true},
      {"KOLVLOGO", ""},
      {"SELECTED", "0"},
      {"WINDOWHANDLE", "0"},
      {"EXEFILE", in.programPath},
      {"EXEDIR", programFolder},
      {"PROGRESSTEXT", ""},
      {"PROGRESSMODE", ""},
      {"CUSTOM_TASKBAR_PROGRESS_ENABLED", f},
      {"CUSTOM_TASKBAR_PROGRESS_PERCENT", "0"},
      {"CUSTOM_TASKBAR_PROGRESS_MAX", "100"},
      {"ABORT", f},
      {"PROGRESS", "0"},
      {"LASTERROR", ""},
      {"LICENSE", f},
      {"USERNAME", in.registeredOwner},
      {"USERCOMPANY", in.registeredOrganization},
      {"COPYWEBLOCK", ""},
      {"REBOOTCOMPUTER", f},
      {"RUNAPP", t},
      {"WIZARD", "NEXT"},
      {"VERSION", in.version},
      {"SILENT", BoolToText(in.silent)},
      {"LOGGED", in.traceLogPath},
      {"CMDLINE", in.commandLineText},
      {"REBOOTNOW", "OK"},
      {"SFXPATH", sfxPath},
      {"SFXFILE", fileOfPath(in.selfExtractorPath)},
      {"GPOPATH", gpoPath},
      {"SETUPPATH", setupPath},
      {"COMPLETE", t},
      {"NEWLINE", "\r\n"},
      {"MINIMUM", f},
      {"PERSONALIZED", f},
      {"MODIFY", t},
      {"GLASS", BoolToText(in.glass)},
      {"REPAIR", f},
      {"REMOVE", f},
      {"ROOTDIR", programFolder},
      {"TITLE", in.title},
      {"COMPANY", in.company},
      {"ADVERTISE", f},
      {"DATE", in.date},
      {"TIME", in.time},
      {"TEMPDIR", in.temporaryFolder},
      {"ABORTONERROR", t},
      {"ABORTEDONERROR", f},
      {"SAVEDATA", f},
      {"SUPPORTDIR", in.supportFolder},
      {"MSIFILE", in.packagePath},
  };
}

}  // namespace setup

#pragma once
// The script engine's state for one run: what the original keeps in
// process-wide globals, created before start-up and kept until the program
// ends. One object per run, owned by the program and passed by reference
// (a test builds a fresh one).
//
// "Hashed" lists find the LAST line that equals a text ignoring case,
// "plain" lists the first (text_list.h).
//
// Threads: the variables carry their own lock (script_variables.h). The
// pin queue is guarded by `pinQueueLock`. Every other list is used from the
// main thread, or by the one job that runs while the main thread waits for
// it (the native engine's pending undo entries, the media lists); the job
// protocol keeps the two apart.

#include <mutex>
#include <string>

#include "setup/script/script_payload.h"
#include "setup/script/text_list.h"
#include "setup/variables/script_variables.h"

namespace setup {

/// The lists of the current language's translations, one entry per
/// translated text; the entries of one statement follow one another.
struct TranslationLists {
  TextList scopes{Lookup::Hashed};           // page file name per entry
  TextList translatedTexts{Lookup::Hashed};  // the translation
  TextList sourceTexts{Lookup::Hashed};      // the source-language text
  TextList keys{Lookup::Hashed};             // control name or statement GUID
};

/// `PendingUndo`: the native engine's undo entries not yet written to its
/// logs; four lists of equal length, entry i at line i of each.
struct PendingUndoLists {
  TextList inverseNames;
  TextList data;
  TextList weights;
  TextList bitness;
};

struct ScriptEngineGlobals {
  /// The variable store (`VariableStore`) and its access rules, with the
  /// silent flag and the command-line overrides (`CommandLineOverrides`).
  ScriptVariables variables;

  // Start-up texts; empty until start-up sets them.
  std::string traceLogPath;       // "/l="
  std::string commandLineText;    // the command line less the program name
  std::string selfExtractorPath;  // "/m="
  std::string groupPolicyPath;    // "/g="

  /// The payload as read at start-up: the statement lists, the fields and
  /// the payload's global lists (web media, component sizes, media files,
  /// command headers, build constants, source locations, native file
  /// headers; component sizes grow with the script's components).
  ScriptPayload script;
  /// `HeaderScanFlag`: set while the interpreter walks all statements once
  /// for their command headers, so a missing header raises nothing.
  bool headerScanFlag = false;

  TextList savedVariableNames{Lookup::Hashed};  // variables the state file keeps
  TextList labels;                              // upper-cased "Label" names
  TextList statementStates;                     // `StatementStates`: "SKIP" / "FALSE" / "TRUE"

  // The component table (component sizes: script.componentSizes).
  TextList componentNames;  // feature paths "a\b"
  TextList componentStates;
  TextList componentDescriptions;
  TextList deletedComponents;
  TextList lockedComponents;
  TextList hiddenComponents;

  TextList failedArchives;  // upper-cased paths of local archives that failed
  TranslationLists translations;

  // Texts for the package's shortcut and file-type tables: triples.
  TextList shortcutTexts;  // directory key, name, description
  TextList fileTypeTexts;  // old identity, new identity, description

  // Shortcuts.
  TextList shortcutsCreated{Lookup::Hashed};  // "link|flags|target" of pinned ones
  TextList installedShortcuts{Lookup::Hashed};
  TextList shortcutIdentities{Lookup::Hashed};  // shortcut, app user model id pairs
  TextList excludeFromNewInstallShortcuts{Lookup::Hashed};
  TextList runAsAdministratorShortcuts{Lookup::Hashed};
  TextList preventPinningShortcuts{Lookup::Hashed};
  std::mutex pinQueueLock;            // guards pinQueue
  TextList pinQueue{Lookup::Hashed};  // shortcuts whose start pin is cleared

  PendingUndoLists pendingUndo;
  TextList loopStack;     // open loops of the running script
  TextList forEachStack;  // open "For Each" loops
};

}  // namespace setup

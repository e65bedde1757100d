#pragma once
// The run state of the interpreter: one set per run, created with the run
// and reset by its preamble. Statements reach it through Statement::run().
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/winpath/file_system.h"
#include "setup/interpreter/media_request.h"
#include "setup/script/secret_text.h"
#include "setup/script/text_list.h"

namespace setup {

/// The block and wizard navigation state (reset by the preamble and by
/// "GoTo Label").
struct ControlFlowState {
  /// `IfDepth`: open If blocks whose branch is being run; never below 0.
  int ifDepth = 0;
  /// A failing If or Else If: the next turn scans to the block's next Else,
  /// Else If or End.
  bool skipToBranch = false;
  /// A branch ran to its end: the next turn scans to the block's End.
  bool skipToEnd = false;
  /// The End to run was found by a scan.
  bool endByScan = false;
  /// The Else If to run was found by the branch scan.
  bool elseIfByScan = false;
  /// A "Wizard Loop" drives its pages.
  bool wizardNavigation = false;
  /// The last page's answer: +1 NEXT, -1 BACK, 0 CANCEL.
  int wizardDirection = 1;
  /// The End to run closes a wizard loop left by navigation.
  bool leftWizardLoop = false;
};

/// The linear congruential number generator of "Mathematics": multiplier
/// m, increment c and current value x, all 0 at the start of a run.
struct NumberGenerator {
  std::int32_t multiplier = 0;
  std::int32_t increment = 0;
  std::int32_t value = 0;
};

struct RunState {
  /// `StatementIndex`: the 1-based number of the statement being run; the
  /// loop runs while it is below the number of statements.
  std::int64_t StatementIndex = 0;
  /// The name of that statement.
  std::string currentStatement;
  /// `LabelTable`: label name (upper-cased), then the 0-based index of its
  /// "Label" statement.
  TextList LabelTable;
  ControlFlowState flow;

  /// The page keys of the dialog statements: the page shown last and the
  /// page to release before the next one is prepared.
  std::string currentPageKey;
  std::string pageToRelease;
  /// What was last sent to the progress display.
  std::string lastProgressText;
  std::int32_t lastProgressValue = 0;

  /// `ParameterList`: queued name and value lines (AddQueuedValue).
  TextList ParameterList;
  /// The download addresses of the current web media block.
  TextList downloadAddresses;
  /// The archive a web media block is downloaded to (data folder + block
  /// name + ".7zip") and the block's descriptor, both from "Web Media Block".
  std::string mediaArchiveName;
  SecretText mediaBlockDescriptor;
  /// What the media fetches of the run keep from one block to the next:
  /// the proxy settings and the resume choice the retry dialogs changed.
  MediaBlockRequest mediaRequest;
  /// The shortcuts of the installed instance (the ".lnk" list).
  TextList shortcutList;
  /// The file "Read from Text File" keeps open between statements.
  std::unique_ptr<platform::winpath::OpenFile> openTextFile;
  std::string openTextFileName;

  /// Set by "Apply Changes".
  bool CacheRemoved = false;
  bool StateWritten = false;
  /// A statement left the statement loop (its normal exit).
  bool loopLeft = false;

  /// The running program's folder with a trailing backslash.
  std::string rootFolder;
  /// The language given to LANGUAGE, and the one whose tables are loaded.
  std::string currentLanguage;
  std::string loadedLanguage;
  /// The cache override last applied; none after a failed one.
  std::string appliedCacheOverride;

  /// The package path of the run (the initial `MSIFILE`).
  std::string packagePath;
  NumberGenerator generator;
};

}  // namespace setup

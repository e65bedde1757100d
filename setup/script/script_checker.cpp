/*
 * Checks a script without running it and reports the first thing wrong as a result code or
 * statement index with a message. Checker::run resets the outputs, then sends the script through
 * seven passes in a fixed order, and later passes rely on what earlier ones proved or stored, such
 * as unique GUIDs, matched blocks and the label list. A failed check throws a Failure, which run
 * turns into the CheckResult, so nothing after it is looked at. The variables defined up to then
 * stay in the caller's store.
 */
#include "setup/script/script_checker.h"

#include <array>
#include <map>
#include <optional>
#include <vector>

#include "platform/text/casefold.h"
#include "setup/script/statement_data.h"
#include "setup/variables/value_text.h"

namespace setup {

namespace {

namespace text = platform::text;

// Stands in parameter 1 of "Set Variable" between the variable's name and a flag that is compared
// with kTrueText. Without the marker the whole parameter is the name.
constexpr std::string_view kPersistMarker = "$KOLV$KOLV$";
// The state each statement starts with. Only an enabled statement whose rule changes the system,
// and which passes its checks, moves on to kStateNotDone.
constexpr std::string_view kStateSkip = "SKIP";
constexpr std::string_view kStateNotDone = "FALSE";
// The condition operator "is defined", whose operands need not be defined.
constexpr std::string_view kOperatorIsDefined = "5";

constexpr std::string_view kVariableRequired = "Variable required";
constexpr std::string_view kVariableNotDefined = "Variable not defined: ";

// The variables every script may use, defined before the statement pass.
const std::pair<const char*, const char*> kPredefinedVariables[] = {
    {"CHARSET_OVERRIDE", ""},
    {"KOLV_TIMEOUT", "FALSE"},
    {"GPOPATH", "FALSE"},
    {"SETUPPATH", "FALSE"},
    {"NATIVE_ENGINE", "FALSE"},
    {"NATIVE_OLDLOG", ""},
    {"NATIVE_LOGGING", ""},
    {"NATIVE_ROLLBACK", "TRUE"},
    {"NATIVE_ERROR", "PROMPT"},
    {"NATIVE_OVERWRITE", "PROMPT"},
    {"NATIVE_OVERWRITE_OLDER", "FALSE"},
    {"NATIVE_OVERRIDE_PERMISSIONS", "FALSE"},
    {"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS", "FALSE"},
    {"NATIVE_PROGRESS", "0"},
    {"DELAYUNTIL_APPLYCHANGES", "FALSE"},
    {"KOLV_COMPRESSCACHE", ""},
    {"KOLV_DISABLEROLLBACK", ""},
    {"KOLV_DISABLEVISTARESTARTMANAGER", ""},
    {"IISHOST", ""},
    {"OVERRIDECACHE", ""},
    {"KOLVLOGO", ""},
    {"TIME", ""},
    {"DATE", ""},
    {"NEWINSTANCE", ""},
    {"SELECTED", ""},
    {"WINDOWHANDLE", ""},
    {"EXEDIR", ""},
    {"EXEFILE", ""},
    {"UNINSTALLLINK", ""},
    {"ENGINECACHE", ""},
    {"COPYWEBLOCK", ""},
    {"ABORT", ""},
    {"SILENT", ""},
    {"LOGGED", ""},
    {"CMDLINE", ""},
    {"REBOOTNOW", ""},
    {"SFXPATH", ""},
    {"SFXFILE", ""},
    {"LASTERROR", ""},
    {"PROGRESSMODE", ""},
    {"CUSTOM_TASKBAR_PROGRESS_ENABLED", ""},
    {"CUSTOM_TASKBAR_PROGRESS_PERCENT", ""},
    {"CUSTOM_TASKBAR_PROGRESS_MAX", ""},
    {"PROGRESSTEXT", ""},
    {"PROGRESS", ""},
    {"LICENSE", ""},
    {"USERNAME", ""},
    {"USERCOMPANY", ""},
    {"REBOOTCOMPUTER", ""},
    {"RUNAPP", ""},
    {"WIZARD", ""},
    {"VERSION", ""},
    {"TARGETDIR", ""},
    {"STARTMENU", ""},
    {"ADVERTISE", ""},
    {"ALLUSERS", ""},
    {"COMPLETE", ""},
    {"MINIMUM", ""},
    {"PERSONALIZED", ""},
    {"GLASS", ""},
    {"MODIFY", ""},
    {"REPAIR", ""},
    {"REMOVE", ""},
    {"DATADIR", ""},
    {"PRODUCTCODE", ""},
    {"REVISIONCODE", ""},
    {"ROOTDIR", ""},
    {"MAINTENANCE", ""},
    {"NEWLINE", ""},
    {"NEEDSUPGRADE", ""},
    {"RECOMMENDEDUPGRADE", ""},
    {"TITLE", ""},
    {"COMPANY", ""},
    {"TEMPDIR", ""},
    {"SUPPORTDIR", ""},
    {"MSIFILE", ""},
    {"LANGUAGE", ""},
    {"ABORTONERROR", ""},
    {"ABORTEDONERROR", ""},
    {"SAVEDATA", ""},
};

// Checks of the statement pass that are more than a list of parameters.
enum class Special {
  None,
  WebMediaBlock,
  Mathematics,
  ParseString,
  DeleteFiles,
  InstallFiles,
  EvaluateExpression,
  SetVariable,
  GoToLabel,
  ForEach,
  Next,
  Condition,
  DisplayDialog,
  SystemRestore,
};

// The statement pass's rule of one statement. Required n: parameter n names
// a result variable, must not be empty, and is defined. Optional n: defined
// when not empty. Defined n: must name a variable defined at that point.
// changesSystem: its line of StatementStates becomes "FALSE".
// Special checks run before the parameter lists, except those of "Evaluate
// Expression" and the skip variable of "Display Dialog", which may use the
// variable the statement's own result defines.
struct Rule {
  std::vector<int> required = {};
  std::vector<int> optional = {};
  std::vector<int> defined = {};
  bool changesSystem = false;
  Special special = Special::None;
};

// The table is built on the first call and not changed afterwards. Its keys are views of string
// literals, which live as long as the program; a key made from a temporary string would dangle.
// Names match exactly, upper and lower case included.
const std::map<std::string_view, Rule>& statementRules() {
  static const std::map<std::string_view, Rule> rules = [] {
    std::map<std::string_view, Rule> r;
    for (const char* name :
         {"Get Folder Location", "Get INI File Settings", "Get XML File Settings",
          "Check File Version", "Get System Settings", "Get OS or SP Level", "Read Registry",
          "Check Registry", "Find All Registry", "Does File/Folder Exist", "Localization Variable",
          "Get Temporary File", "Get IIS Property", "Get IIS Site List", "Check Disk Space",
          "IIS Anonymous User"}) {
      r[name] = {.required = {1}};
    }
    for (const char* name :
         {"Is MSI Setup Installed", "Get File Version", "Get Environment", "Get IIS Site Index",
          "Check Process", "Get Component State", "Get Component Space"}) {
      r[name] = {.required = {2}};
    }
    r["Evaluate XPath Query"] = r["Check Service"] = {.required = {3}};
    r["Find All Files"] = {.required = {4}};
    r["Extract 7Zip Archive"] = r["Register Library"] = {.optional = {3}};
    for (const char* name : {"Run Light Mode Setup", "Terminate Process", "Apply Changes"}) {
      r[name] = {.optional = {2}};
    }
    r["Read from Text File"] = {.required = {2}, .optional = {3}};
    for (const char* name :
         {"Copy/Move Local Files", "Create Folder", "Create Shortcut", "Advertised Shortcut",
          "Edit INI File", "Install Assembly", "Set Environment", "Install Service",
          "Install ODBC Driver", "Create ODBC DSN", "Control Service", "Write Registry",
          "Create File Type", "Advertised File Type"}) {
      r[name] = {.changesSystem = true};
    }
    for (const char* name : {"Convert Path", "Convert Case", "Extract Path", "Replace String"}) {
      r[name] = {.defined = {1}};
    }
    r["Run Program"] = {.optional = {4}};
    r["Run Program As"] = {.optional = {8}};
    r["MessageBox"] = {.optional = {5}};
    r["Apply Patch"] = {.optional = {1}};
    r["Web Media Block"] = {.special = Special::WebMediaBlock};
    // The result variable can be listed as optional because the special check, which runs first,
    // has already refused an empty one for the operations that need it.
    r["Mathematics"] = {.optional = {4}, .special = Special::Mathematics};
    // The special check makes sure that at least one of the two is given; the list then defines
    // whichever is there.
    r["Parse String"] = {.optional = {3, 4}, .special = Special::ParseString};
    r["Delete Files"] = {.changesSystem = true, .special = Special::DeleteFiles};
    r["Install Files"] = {.changesSystem = true, .special = Special::InstallFiles};
    r["Evaluate Expression"] = {.required = {2}, .special = Special::EvaluateExpression};
    r["Set Variable"] = {.special = Special::SetVariable};
    r["GoTo Label"] = {.special = Special::GoToLabel};
    r["For Each"] = {.special = Special::ForEach};
    r["Next"] = {.special = Special::Next};
    for (const char* name : {"If", "Else If", "While", "Until"}) {
      r[name] = {.special = Special::Condition};
    }
    r["Display Dialog"] = {.optional = {2}, .special = Special::DisplayDialog};
    r["System Restore"] = {.special = Special::SystemRestore};
    return r;
  }();
  return rules;
}

/// A failed check: the statement index (or kBlockCountsUnbalanced) and its message.
struct Failure {
  std::int64_t index;
  std::string message;
};

// Refuses separators, wildcards and the other punctuation that Windows does not accept in a file
// name. An empty name passes.
bool isLegalFileName(std::string_view name) {
  return name.find_first_of("\\/:*?<>|\"") == std::string_view::npos;
}

// The nesting pass: one depth per block kind and, per open block, the
// depths of the other kinds when it opened; a block must close at the depths
// it opened in.
class NestingPass {
 public:
  // kKinds is no kind of block but their number; it sizes the arrays and must stay last.
  enum Kind { If, While, Repeat, ForEach, kKinds };

  void open(Kind kind) {
    ++depth_[kind];
    // The copy is taken after the block's own depth went up, which does no harm: close compares
    // only the depths of the other kinds.
    opened_[kind].push_back(depth_);
  }

  /// Closes a block of `kind`; the message of what is wrong, or nothing.
  std::optional<std::string> close(Kind kind, const char* wrongScope, const char* noBlock) {
    // The depth goes down before the tests, and a block closed in the wrong scope stays on its
    // stack, so the object is of no use after a message. The caller has to stop there, as
    // closeOrFail does by throwing.
    --depth_[kind];
    if (opened_[kind].empty()) return std::string(noBlock);
    const std::array<int, kKinds>& at = opened_[kind].back();
    for (int other = 0; other < kKinds; ++other) {
      // For While, If, Wend the While was opened at IF depth 0, but the depth is 1 at the Wend, so
      // the loop would close inside the conditional.
      if (other != kind && at[other] != depth_[other]) return std::string(wrongScope);
    }
    opened_[kind].pop_back();
    return std::nullopt;
  }

 private:
  std::array<int, kKinds> depth_{};
  // One stack for each kind, innermost block last. Until a close fails, each stack is as long as
  // its kind's depth.
  std::array<std::vector<std::array<int, kKinds>>, kKinds> opened_;
};

class Checker {
 public:
  // Keeps references to the script, the variables and the two callbacks, so a Checker must not
  // outlive the arguments it was made with.
  Checker(const ScriptPayload& script, ScriptVariables& variables, CheckOutputs outputs,
          const ConditionValidator& isValidCondition, const ParameterCount& parameterCount)
      : script_(script),
        variables_(variables),
        out_(outputs),
        isValidCondition_(isValidCondition),
        parameterCount_(parameterCount) {}

  // The order matters. Parameters are found by GUID, so the records come before the passes that
  // read them. Labels and persisted variables are gathered from the whole script before the
  // statement pass, because a statement may refer to one that stands further down.
  CheckResult run() {
    reset();
    try {
      codePass();
      recordPass();
      nestingPass();
      labelPass();
      persistedVariablePass();
      statementPass();
      wizardLoopPass();
    } catch (const Failure& failure) {
      return {failure.index, failure.message};
    }
    return {};
  }

 private:
  std::size_t count() const { return script_.statementNames.size(); }
  const std::string& name(std::size_t i) const { return script_.statementNames.at(i); }
  // Uses lineOr, not at, because no pass compares the length of the flag list with the number of
  // statements.
  bool enabled(std::size_t i) const {
    return script_.statementFlags.lineOr(static_cast<long long>(i)) != kDisabledFlag;
  }
  // Parameters count from 1. Two statements with the same GUID would read the same record;
  // recordPass rules that out before the first call.
  std::string param(std::size_t i, int n) const {
    return GetStatementParam(script_, script_.statementGuids.lineOr(static_cast<long long>(i)), n);
  }
  // Ends the running pass at once. Failure is no std::exception; the handler in run is the one
  // that expects it.
  [[noreturn]] static void fail(std::size_t i, std::string message) {
    throw Failure{static_cast<std::int64_t>(i), std::move(message)};
  }
  // The name goes in as upper case, with an empty value, since a check runs no statement that
  // could give it one.
  void define(const std::string& name) {
    variables_.DefineVariable(text::upper(name), "", kCompilationContext);
  }

  void reset() {
    out_.labels.clear();
    out_.statementStates.clear();
    // This empties the caller's own store, so values it held before the check are lost.
    variables_.ClearAllVariables();
    for (const auto& [name, value] : kPredefinedVariables) {
      variables_.DefineVariable(name, value, kCompilationContext);
    }
  }

  void codePass() {
    const std::pair<const char*, const std::string*> codes[] = {
        {"Product code", &script_.productCode}, {"Revision code", &script_.revisionCode}};
    for (const auto& [what, code] : codes) {
      if (!isGuidText(*code)) {
        throw Failure{kCodeNotAGuid,
                      std::string(what) + " is not a GUID in braces: \"" + *code + "\""};
      }
    }
  }

  // The records as the statements will read them: each statement's record
  // runs from its GUID line to the next statement's GUID line.
  void recordPass() {
    // The later passes use one index for names and GUIDs alike, which holds only if both lists are
    // equally long.
    const TextList& guids = script_.statementGuids;
    if (guids.size() != count()) {
      throw Failure{kStatementListsMismatch, "The script has " + std::to_string(count()) +
                                                 " statements and " + std::to_string(guids.size()) +
                                                 " statement GUIDs"};
    }
    for (std::size_t i = 0; i < count(); ++i) {
      if (guids.at(i).empty()) fail(i, "The statement has no GUID");
      // The GUID is in the list at least at i, so the lookup finds something. With the same GUID
      // at indexes 0 and 2 it yields 2: the failure carries index 2 and the message names the
      // other as statement 1.
      std::size_t last = *guids.lastIndexOf(guids.at(i));
      if (last != i) {
        fail(last, "The statement's GUID " + guids.at(last) + " is that of statement " +
                       std::to_string(i + 1) + " too");
      }
    }
    // The GUIDs are unique from here on: a lookup finds the one statement.
    // Where each statement's record starts, and how many lines it holds.
    std::vector<std::optional<std::size_t>> lengths(count());
    const TextList& records = script_.parameterRecords;
    // The statement whose record is being read; empty until the first GUID line.
    std::optional<std::size_t> owner;
    for (std::size_t line = 0; line < records.size(); ++line) {
      // Any line equal to a statement's GUID starts a record, even if it was meant as a parameter.
      // For two records of a GUID and three parameters in a script of three statements, the
      // lengths become 3, none and 3 when the middle statement has no record.
      if (std::optional<std::size_t> statement = guids.lastIndexOf(records.at(line))) {
        if (lengths[*statement]) {
          fail(*statement,
               "The GUID of the statement stands twice in the parameter records (a parameter "
               "equal to a statement's GUID, or a record given twice)");
        }
        lengths[*statement] = 0;
        owner = statement;
      } else if (!owner) {
        throw Failure{kStatementListsMismatch,
                      "The parameter records do not start with a statement's GUID"};
      } else {
        ++*lengths[*owner];
      }
    }
    // Without a count function the lengths cannot be judged, and the pass ends with the structure
    // checked.
    if (!parameterCount_) return;
    for (std::size_t i = 0; i < count(); ++i) {
      std::optional<int> reads = parameterCount_(name(i));
      // A statement the function does not know, or one that reads nothing, needs no record.
      if (!reads || *reads == 0) continue;
      const std::size_t held = lengths[i].value_or(0);
      // A missing record counts as 0 lines. Lines beyond those the statement reads are accepted.
      if (held < static_cast<std::size_t>(*reads)) {
        fail(i, "\"" + name(i) + "\" reads " + std::to_string(*reads) +
                    " parameters; its parameter record holds " + std::to_string(held));
      }
    }
  }

  // One walk makes two kinds of check. The block stacks catch a block closed in the wrong place,
  // at the statement that closes it. The counters catch blocks left open, which show only at the
  // end and belong to no single statement. Disabled statements take part in neither.
  void nestingPass() {
    NestingPass blocks;
    int ifs = 0, ends = 0, whiles = 0, wends = 0, repeats = 0, untils = 0, forEachs = 0, nexts = 0;
    bool wizard = false;
    std::vector<std::string> forEachVariables;
    auto closeOrFail = [&](std::size_t i, NestingPass::Kind kind, const char* wrongScope,
                           const char* noBlock) {
      if (auto message = blocks.close(kind, wrongScope, noBlock)) fail(i, *message);
    };
    for (std::size_t i = 0; i < count(); ++i) {
      if (!enabled(i)) continue;
      const std::string& s = name(i);
      if (s == "If") {
        ++ifs;
        wizard = false;
        blocks.open(NestingPass::If);
      } else if (s == "Wizard Loop") {
        // A wizard loop is closed by "End" like an IF, so it counts among the IFs, but it opens no
        // block on the stacks.
        ++ifs;
        wizard = true;
      } else if (s == "End") {
        ++ends;
        // The End of a wizard loop closes no IF block; the flag stays on
        // until the next "If".
        if (!wizard) {
          closeOrFail(i, NestingPass::If, "IF conditional closed outside of LOOP scope",
                      "IF conditional closed outside of IF conditional scope");
        }
      } else if (s == "Break" || s == "Continue") {
        // Equal counts for all three loop kinds mean that no loop is open here. With two While and
        // one Wend so far, one loop is still open and "Break" is allowed. A surplus closing
        // statement has already failed, so the counts differ only when a loop is open.
        if (whiles == wends && repeats == untils && forEachs == nexts) {
          fail(i, s + " not allowed outside of LOOP scope");
        }
      } else if (s == "While") {
        ++whiles;
        blocks.open(NestingPass::While);
      } else if (s == "Wend") {
        ++wends;
        closeOrFail(i, NestingPass::While,
                    "WHILE loop closed outside of CONDITIONAL or REPEAT or FOR EACH loop scope",
                    "WHILE loop closed outside of WHILE loop scope");
      } else if (s == "Repeat") {
        ++repeats;
        blocks.open(NestingPass::Repeat);
      } else if (s == "Until") {
        ++untils;
        closeOrFail(i, NestingPass::Repeat,
                    "REPEAT loop closed outside of CONDITIONAL or WHILE or FOR EACH loop scope",
                    "REPEAT loop closed outside of REPEAT loop scope");
      } else if (s == "For Each") {
        std::string variable = param(i, 1);
        // Only the loops still open are compared, without regard to case. Loops that follow one
        // another may share a variable, because "Next" takes it off the list.
        for (const std::string& open : forEachVariables) {
          if (text::equalsNoCase(open, variable)) {
            fail(i, "FOR EACH variable re-used inside nested FOR EACH loop");
          }
        }
        forEachVariables.push_back(variable);
        ++forEachs;
        blocks.open(NestingPass::ForEach);
      } else if (s == "Next") {
        ++nexts;
        closeOrFail(i, NestingPass::ForEach,
                    "FOR EACH loop closed outside of CONDITIONAL or REPEAT or WHILE loop scope",
                    "FOR EACH loop closed outside of FOR EACH loop scope");
        // The list cannot be empty here: closeOrFail throws unless a "For Each" is open, and each
        // of those added one name.
        forEachVariables.pop_back();
      }
    }
    auto balance = [](int opened, int closed, const char* fewer, const char* more) {
      if (opened > closed) throw Failure{kBlockCountsUnbalanced, fewer};
      if (opened < closed) throw Failure{kBlockCountsUnbalanced, more};
    };
    // After a wizard loop an "End" does not reach the block stacks, so a surplus one shows only in
    // these counts: Wizard Loop, End, End gives 1 against 2.
    balance(ifs, ends, "Insufficient END statements", "Too many END statements");
    balance(whiles, wends, "Insufficient WEND statements", "Too many WEND statements");
    balance(repeats, untils, "Insufficient UNTIL statements", "Too many UNTIL statements");
    balance(forEachs, nexts, "Insufficient NEXT statements", "Too many NEXT statements");
  }

  // Disabled labels count too: a jump may not depend on which are enabled.
  void labelPass() {
    for (std::size_t i = 0; i < count(); ++i) {
      if (name(i) != "Label") continue;
      std::string label = param(i, 1);
      // Upper case is the form in which "GoTo Label" looks a label up, so "Start" and "START" are
      // the same label and the second one fails.
      std::string upper = text::upper(label);
      if (out_.labels.contains(upper)) fail(i, "LABEL re-defined: " + label);
      out_.labels.add(upper);
    }
  }

  // Looks at disabled statements too, and defines the variable for the whole script, so that a
  // statement above its "Set Variable" may already refer to it.
  void persistedVariablePass() {
    for (std::size_t i = 0; i < count(); ++i) {
      if (name(i) != "Set Variable") continue;
      std::string target = param(i, 1);
      std::size_t marker = target.find(kPersistMarker);
      if (marker == std::string::npos) continue;
      std::string variable = target.substr(0, marker);
      bool persisted = target.substr(marker + kPersistMarker.size()) == kTrueText;
      // A variable that exists already, such as a predefined one, is left as it is.
      if (persisted && !variables_.VariableDefined(variable)) define(variable);
    }
  }

  // Variables are defined in script order as the walk goes on, so a reference sees what the
  // statements above it defined, not what those below will define.
  void statementPass() {
    for (std::size_t i = 0; i < count(); ++i) {
      // Added before the tests for disabled and unknown statements, so that line i of the states
      // belongs to statement i. applyRule relies on this when it sets that line.
      out_.statementStates.add(std::string(kStateSkip));
      if (!enabled(i)) continue;
      auto rule = statementRules().find(name(i));
      if (rule == statementRules().end()) continue;
      applyRule(i, rule->second);
    }
  }

  void require(std::size_t i, int n) {
    std::string variable = param(i, n);
    if (variable.empty()) fail(i, std::string(kVariableRequired));
    define(variable);
  }
  void defineWhenGiven(std::size_t i, int n) {
    std::string variable = param(i, n);
    if (!variable.empty()) define(variable);
  }

  void applyRule(std::size_t i, const Rule& rule) {
    applySpecial(i, rule.special);
    for (int n : rule.required) require(i, n);
    for (int n : rule.optional) defineWhenGiven(i, n);
    for (int n : rule.defined) {
      std::string variable = param(i, n);
      // "Convert Case", for example, fails here if parameter 1 names a variable that nothing has
      // defined so far.
      if (!variables_.VariableDefined(variable))
        fail(i, std::string(kVariableNotDefined) + variable);
    }
    applySpecialAfterLists(i, rule.special);
    // Comes last, so a statement that fails one of its checks keeps "SKIP".
    if (rule.changesSystem) out_.statementStates.set(i, std::string(kStateNotDone));
  }

  void applySpecialAfterLists(std::size_t i, Special special) {
    if (special == Special::EvaluateExpression) {
      // Without a validator no expression can be confirmed, so every enabled "Evaluate Expression"
      // fails.
      if (!isValidCondition_ || !isValidCondition_(param(i, 1))) {
        fail(i,
             "Syntax error in expression. Please review the help topic \"Evaluate "
             "Expression\" for the correct syntax.");
      }
    } else if (special == Special::DisplayDialog) {
      std::string skipVariable = param(i, 4);
      if (!skipVariable.empty() && !TestVariableReference(variables_, skipVariable, false)) {
        fail(i, std::string(kVariableNotDefined) + skipVariable);
      }
    }
  }

  void applySpecial(std::size_t i, Special special) {
    switch (special) {
      case Special::WebMediaBlock: {
        std::string block = param(i, 1);
        // A block without a name needs no URL and also passes the file name test below.
        if (!block.empty() && param(i, 2).empty()) {
          fail(i, "Web Media Block must have at least one download URL");
        }
        if (!isLegalFileName(block)) fail(i, "Web Media Block name must be a legal file name");
        break;
      }
      case Special::Mathematics: {
        std::string operation = param(i, 3);
        // Operations 13 and 14 may go without a result variable; the others must name one in
        // parameter 4.
        if (param(i, 4).empty() && operation != "13" && operation != "14") {
          fail(i, std::string(kVariableRequired));
        }
        break;
      }
      case Special::ParseString:
        if (param(i, 3).empty() && param(i, 4).empty()) fail(i, std::string(kVariableRequired));
        break;
      case Special::DeleteFiles:
        if (!TextToBool(param(i, 3)) && !TextToBool(param(i, 4))) {
          fail(i, "At least one delete mode must be selected");
        }
        break;
      case Special::InstallFiles:
        if (param(i, 3).empty()) {
          fail(i,
               "A target folder must be specified for files that are being installed.\r"
               "The value $TARGETDIR$ represents the destination folder chosen by the user.");
        }
        break;
      case Special::SetVariable: {
        std::string variable = param(i, 1);
        // Cuts off the marker and the flag: "DIR" followed by the marker gives "DIR". Without a
        // marker find returns npos and the whole text stays. A parameter that begins with the
        // marker leaves an empty name and fails.
        variable = variable.substr(0, variable.find(kPersistMarker));
        if (variable.empty()) fail(i, std::string(kVariableRequired));
        define(variable);
        break;
      }
      case Special::GoToLabel: {
        std::string label = param(i, 1);
        // labelPass has already gathered the labels of the whole script, so a jump forward is
        // accepted as well as one back.
        if (!out_.labels.contains(text::upper(label))) fail(i, "LABEL undefined: " + label);
        break;
      }
      case Special::ForEach: {
        std::string variable = param(i, 1);
        if (variable.empty()) fail(i, std::string(kVariableRequired));
        // The loop variable must be new at this point: a predefined name such as "TITLE" fails,
        // and so does one that a statement above has set.
        if (variables_.VariableDefined(variable)) {
          fail(i, "FOR EACH variable previously defined outside FOR EACH loop");
        }
        define(variable);
        forEachVariables_.push_back(variable);
        break;
      }
      // Taking the variable out again makes it unknown after the loop and lets a later loop use
      // the same name. nestingPass has matched each enabled "Next" with a "For Each", so the last
      // name is that of the loop being closed.
      case Special::Next:
        if (!forEachVariables_.empty()) {
          variables_.RemoveVariable(forEachVariables_.back());
          forEachVariables_.pop_back();
        }
        break;
      case Special::Condition: {
        std::string left = param(i, 1);
        // The left operand must be given for every operator, the "is defined" test included,
        // although that one skips the reference tests.
        if (left.empty()) fail(i, std::string(kVariableRequired));
        if (param(i, 2) == kOperatorIsDefined) break;
        std::string right = param(i, 3);
        // The right operand is tested first, so when both are undefined the message names the
        // right one.
        if (!TestVariableReference(variables_, right, true)) {
          fail(i, std::string(kVariableNotDefined) + right);
        }
        if (!TestVariableReference(variables_, left, false)) {
          fail(i, std::string(kVariableNotDefined) + left);
        }
        break;
      }
      case Special::DisplayDialog:
        if (param(i, 1).empty()) fail(i, "Dialog name not specified");
        break;
      case Special::SystemRestore:
        // Parameter 3 is needed only when parameter 1 is true, a condition the plain list of
        // required parameters cannot express.
        if (TextToBool(param(i, 1))) require(i, 3);
        break;
      case Special::None:
      // The expression is checked in applySpecialAfterLists, once the result variable is defined.
      case Special::EvaluateExpression:
        break;
    }
  }

  // Runs after the blocks are known to balance. An "If" inside the loop fails at once, so the
  // first enabled "End" after a "Wizard Loop" is the loop's own and the flag needs no depth.
  void wizardLoopPass() {
    bool inWizardLoop = false;
    for (std::size_t i = 0; i < count(); ++i) {
      if (!enabled(i)) continue;
      const std::string& s = name(i);
      if (s == "Wizard Loop") {
        inWizardLoop = true;
      } else if (s == "End") {
        inWizardLoop = false;
      } else if (inWizardLoop && s != "Display Dialog" && s != "Comment" && s != "Ignore") {
        fail(i, "Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP");
      }
    }
  }

  const ScriptPayload& script_;
  ScriptVariables& variables_;
  CheckOutputs out_;
  const ConditionValidator& isValidCondition_;
  const ParameterCount& parameterCount_;
  // The variables of the loops open in the statement pass, innermost last. nestingPass keeps a
  // list of its own, which is gone by then.
  std::vector<std::string> forEachVariables_;
};

}  // namespace

// Each call makes its own Checker, so no open loop variable carries over from one check to the
// next.
CheckResult CheckScript(const ScriptPayload& script, ScriptVariables& variables,
                        CheckOutputs outputs, const ConditionValidator& isValidCondition,
                        const ParameterCount& parameterCount) {
  return Checker(script, variables, outputs, isValidCondition, parameterCount).run();
}

}  // namespace setup

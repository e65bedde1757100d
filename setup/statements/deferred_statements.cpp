#include "setup/statements/deferred_statements.h"

#include <optional>
#include <span>
#include <string>

#include "platform/text/casefold.h"
#include "setup/interpreter/exit_codes.h"
#include "setup/interpreter/installer_services.h"
#include "setup/interpreter/media_step.h"
#include "setup/interpreter/native_engine_services.h"
#include "setup/interpreter/run_state.h"
#include "setup/interpreter/statement_table.h"
#include "setup/script/engine_globals.h"
#include "setup/script/statement_data.h"
#include "setup/script/statement_error.h"
#include "setup/statements/native_data_line.h"
#include "setup/statements/statement_support.h"
#include "setup/system/wow64.h"
#include "setup/variables/native_settings.h"
#include "setup/variables/secret_values.h"
#include "setup/variables/value_text.h"

namespace setup {

void SetMsiProperty(const Statement& statement, std::string_view name, std::string_view value) {
  statement.parts().installer.AddMsiProperty(name, CrLfToNewlineTokens(value));
}

DeferredStatement::DeferredStatement(Statement& statement)
    : statement_(statement),
      native_(IsNativeEngine(statement.variables())),
      header_(GetCommandHeader(statement.parts().globals, statement.index())) {}

void DeferredStatement::queue(const std::string& name, const std::string& value) {
  SetMsiProperty(statement_, name, value);
  TextList& queued = statement_.run().ParameterList;
  queued.add(CrLfToNewlineTokens(name));
  queued.add(CrLfToNewlineTokens(value));
}

void DeferredStatement::switchActionOn() {
  TextList& enabled = statement_.parts().globals.statementStates;
  while (enabled.size() <= statement_.index()) enabled.add("");
  enabled.set(statement_.index(), std::string(kTrueText));
  queue("A" + header_, std::string(kTrueText));
}

void DeferredStatement::setRunTimeValue(int k, const std::string& value, bool secret) {
  std::string name = "P" + header_ + "_" + std::to_string(k);
  if (secret) {
    ScriptVariables& vars = statement_.variables();
    std::string hidden = vars.GetVariable(kHiddenPropertiesVariable);
    if (!isSecretName(name, hidden)) {
      // The run itself hides the value, also where the command line gave
      // the list in a silent run (which the script may not change).
      vars.SetVariable(kHiddenPropertiesVariable, hidden.empty() ? name : hidden + ";" + name,
                       kInjectOverrideContext);
    }
  }
  queue(name, value);
}

bool DeferredStatement::handToNativeEngine() {
  NativeStatementRequest request{statement_.name(),
                                 statement_.index(),
                                 nativeValues_,
                                 SerializeNativeParams(statement_, nativeValues_),
                                 {}};
  NativeEngineServices& engine = statement_.parts().nativeEngine;
  if (engine.InstallNativeStatement(request)) return true;
  endRunAfterFailedAction(
      statement_, engine.NativeRollbackFailed() ? kExitRollbackFailed : kExitNativeActionFailed,
      request.failure.empty() ? "the native action failed" : request.failure);
  return false;
}

namespace {

/// How a value is taken from its parameter.
enum class Form {
  Header,          // the command header
  Path,            // expanded, doubled backslashes collapsed
  Expanded,        // expanded only (a password keeps its backslashes)
  Localized,       // translated, then expanded
  LocalizedPath,   // translated, expanded, then as a path
  Dependencies,    // translated, expanded, every "~" made "$NULL$"
  DependencyPath,  // the same, then as a path
};

struct Value {
  Form form;
  int param = 0;
  int textIndex = 0;  // among the statement's translatable texts
  bool secret = false;
};

struct Member {
  std::string_view name;
  /// The run-time values P_1, P_2 ... of the Windows Installer route.
  std::vector<Value> properties;
  /// The native value list (none: the statement leaves it alone).
  std::vector<Value> nativeList;
  /// The statement's media block is fetched first.
  bool mediaStep = false;
  /// A property is set only where its raw parameter holds a variable
  /// reference ("$"): the package holds the text of the others.
  bool onlyReferences = false;
  /// The parameters that become one line of a file (an INI file's section,
  /// key and value) with what each is called in the error.
  std::vector<std::pair<int, std::string_view>> oneLine = {};
};

const std::vector<Member>& members() {
  static const std::vector<Member> rows = {
      {"Write Registry", {{Form::Path, 3}, {Form::Path, 4}, {Form::Path, 5}}, {}, false, true},
      {"Create Folder", {{Form::Path, 1}}, {}},
      {"Install Files", {{Form::Path, 3}}, {{Form::Header}}, true},
      {"Install Assembly", {{Form::Path, 3}}, {{Form::Header}}, true},
      {"Install ODBC Driver", {{Form::Path, 4}}, {{Form::Header}}, true},
      {"Install Service",
       {{Form::Path, 2},
        {Form::LocalizedPath, 4, 1},
        {Form::LocalizedPath, 5, 2},
        {Form::LocalizedPath, 9, 4},
        {Form::DependencyPath, 10, 5},
        {Form::Path, 13},
        {Form::Expanded, 14, 0, true},
        {Form::Path, 15},
        {Form::LocalizedPath, 6, 3}},
       {{Form::Header},
        {Form::Localized, 4, 1},
        {Form::Localized, 5, 2},
        {Form::Localized, 6, 3},
        {Form::Localized, 9, 4},
        {Form::Dependencies, 10, 5}},
       true},
      {"Control Service",
       {{Form::LocalizedPath, 1, 1}, {Form::Path, 2}},
       {{Form::Localized, 1, 1}}},
      {"Delete Files", {{Form::Path, 1}}, {}},
      {"Copy/Move Local Files", {{Form::Path, 1}, {Form::Path, 3}}, {}},
      {"Edit INI File",
       {{Form::Path, 1}, {Form::Path, 4}, {Form::Path, 5}, {Form::Path, 6}},
       {},
       false,
       false,
       {{4, "section"}, {5, "key"}, {6, "value"}}},
      {"Set Environment", {{Form::Path, 2}}, {}},
      {"Create ODBC DSN", {}, {}},
  };
  return rows;
}

std::string valueOf(const Statement& s, const DeferredStatement& d, const Value& v) {
  auto dependencies = [&] {
    std::string text = localizedExpanded(s, v.param, v.textIndex);
    for (std::size_t at = 0; (at = text.find('~', at)) != std::string::npos; at += 6)
      text.replace(at, 1, "$NULL$");
    return text;
  };
  switch (v.form) {
    case Form::Header:
      return d.header();
    case Form::Path:
      return s.path(v.param);
    case Form::Expanded:
      return s.expanded(v.param);
    case Form::Localized:
      return localizedExpanded(s, v.param, v.textIndex);
    case Form::LocalizedPath:
      return s.pathText(v.param, localizedExpanded(s, v.param, v.textIndex));
    case Form::Dependencies:
      return dependencies();
    case Form::DependencyPath:
      return s.pathText(v.param, dependencies());
  }
  return {};
}

/// Refuses, before anything is queued, a value that would break out of its
/// line: a CR or LF would end the INI line and let the rest write a section
/// or key of its own, and a NUL would cut it.
void checkOneLineValues(const Statement& s, const Member& member) {
  for (const auto& [n, what] : member.oneLine) {
    if (s.expanded(n).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      throw StatementError("The INI " + std::string(what) +
                           " holds a line break or a NUL character, which an INI line cannot hold");
  }
}

void runMember(Statement& s, const Member& member) {
  checkOneLineValues(s, member);
  DeferredStatement deferred(s);
  if (member.mediaStep && !fetchStatementMedia(s)) return;
  if (!deferred.native()) {
    deferred.switchActionOn();
    for (std::size_t k = 0; k < member.properties.size(); ++k) {
      const Value& value = member.properties[k];
      if (member.onlyReferences && s.param(value.param).find('$') == std::string::npos) continue;
      deferred.setRunTimeValue(static_cast<int>(k + 1), valueOf(s, deferred, value), value.secret);
    }
    return;
  }
  for (const Value& value : member.nativeList)
    deferred.nativeValues().push_back(valueOf(s, deferred, value));
  deferred.handToNativeEngine();
}

/// "Set Environment" runs its Windows Installer route with file-system
/// redirection off; redirection is back on after either route.
void setEnvironment(Statement& s, const Member& member) {
  Wow64& wow64 = s.parts().wow64;
  struct RedirectionBack {
    Wow64& wow64;
    ~RedirectionBack() { wow64.RevertFsRedirection(false); }
  } back{wow64};
  if (!IsNativeEngine(s.variables())) wow64.DisableFsRedirection(false);
  runMember(s, member);
}

}  // namespace

void addDeferredStatements(StatementHandlers& handlers) {
  for (const Member& member : members()) {
    if (member.name == "Set Environment") {
      handlers.set(member.name, [&member](Statement& s) { setEnvironment(s, member); });
    } else {
      handlers.set(member.name, [&member](Statement& s) { runMember(s, member); });
    }
  }
}

}  // namespace setup

/*
 * Carries out the service, process and window statements through the process services of the
 * statement's parts. A handler expands its parameters, makes its calls and, except for "Terminate
 * Program", stores a text in the result variable. addProcessStatements ties the handlers to their
 * statement names.
 */
#include "setup/statements/process_statements.h"

#include <array>
#include <cstdint>

#include "setup/interpreter/process_services.h"
#include "setup/interpreter/statement_table.h"
#include "setup/statements/statement_support.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

// Indexed by the state code, so the order matters: code 4 gives "RUNNING". Entry 0 is also the
// answer for codes out of range.
constexpr std::array<std::string_view, 8> kServiceStates = {
    "NOTINSTALLED", "STOPPED",          "STARTING",      "STOPPING",
    "RUNNING",      "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};

/// How often "Terminate Program" asks the windows to close.
constexpr int kCloseWindowPasses = 10;
constexpr std::string_view kDebugPrivilege = "SeDebugPrivilege";

void checkService(Statement& s) {
  int code = s.parts().processes.GetServiceStateCode(s.expanded(2), s.expanded(1));
  s.storeResult(3, serviceStateText(code));
}

void checkProcess(Statement& s) {
  s.storeResult(2, BoolToText(s.parts().processes.IsProcessRunning(s.expanded(1))));
}

/// Whether no process of the name is left once the first was made to end.
bool terminated(ProcessServices& processes, const std::string& exeName) {
  if (processes.FindProcessIdByName(exeName) == 0) return true;
  processes.EnablePrivilege(kDebugPrivilege, true);
  // Looked up again after the privilege call, so the id to end is as fresh as possible.
  std::uint32_t id = processes.FindProcessIdByName(exeName);
  if (!processes.TerminateProcessById(id, 0)) return false;
  // Another process of the same name makes this false, since only one was ended.
  return processes.FindProcessIdByName(exeName) == 0;
}

void terminateProcess(Statement& s) {
  bool gone = terminated(s.parts().processes, s.expanded(1));
  s.storeResult(2, BoolToText(gone));
}

void terminateProgram(Statement& s) {
  std::string title = s.path(1);
  std::string className = s.path(2);
  for (int pass = 0; pass < kCloseWindowPasses; ++pass)
    s.parts().processes.FindTopWindow(className, title, true);
}

}  // namespace

std::string_view serviceStateText(int code) {
  // Codes below 1 and from 8 up must be caught before the cast, which would turn -1 into a huge
  // index.
  if (code < 1 || code >= static_cast<int>(kServiceStates.size())) return kServiceStates[0];
  return kServiceStates[static_cast<std::size_t>(code)];
}

void addProcessStatements(StatementHandlers& handlers) {
  handlers.set("Check Service", checkService);
  handlers.set("Check Process", checkProcess);
  handlers.set("Terminate Process", terminateProcess);
  handlers.set("Terminate Program", terminateProgram);
}

}  // namespace setup

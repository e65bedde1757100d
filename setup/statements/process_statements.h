#pragma once
// The statements that look at or stop what runs on the machine, at once:
//
// "Check Service": the state of service p1 (expanded) on computer p2
// (expanded; "" for this one) into p3: "STOPPED", "STARTING", "STOPPING",
// "RUNNING", "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED", or
// "NOTINSTALLED" for anything else, a computer that cannot be reached
// included.
// "Check Process": "TRUE" into p2 when a process runs whose executable's
// file name is p1 (expanded; ASCII letters ignoring case), else "FALSE".
// "Terminate Process": "TRUE" into p2 (when given) when no process of that
// name runs; otherwise the debug privilege is switched on and the first
// such process made to end (up to 3141 ms): "TRUE" when none of that name
// is left, "FALSE" when one is or the ending could not be started.
// "Terminate Program": ten passes, each sending WM_CANCELMODE and WM_CLOSE
// to the first top-level window whose title contains p1 and whose class
// name contains p2 (both paths; case counts; an empty part matches
// anything, both empty touch nothing). Nothing is stored.
//
// None reports an error.

#include <string_view>

namespace setup {

class StatementHandlers;

void addProcessStatements(StatementHandlers& handlers);

/// The text of a service state code.
std::string_view serviceStateText(int code);

}  // namespace setup

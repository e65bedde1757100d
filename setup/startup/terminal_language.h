#pragma once
// The language window answered on the terminal while no window is drawn:
// its caption and form text are written out, the languages numbered, and
// the answer read a line at a time (a language's number, OK for the one
// selected, CANCEL; the end of the input is CANCEL).

#include <functional>
#include <istream>
#include <ostream>
#include <string>

#include "platform/forms/desktop.h"

namespace setup {

using TerminalConvert = std::function<std::string(const std::string&)>;

/// Answers every language window the desktop shows modally from `in`. The
/// streams must outlive the desktop's forms.
void answerLanguageWindowOnTerminal(platform::forms::Desktop& desktop, std::istream& in,
                                    std::ostream& out, TerminalConvert toTerminal,
                                    TerminalConvert fromTerminal);

}  // namespace setup

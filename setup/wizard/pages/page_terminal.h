#pragma once
// A page answered on the terminal, where no window shows it: the page is
// written as text, and the user's answers are read a line at a time and
// carried out on the page as the same actions in a window would be, so the
// page's enabled state, its rules and its events hold on the terminal as on
// the screen.
//
//   NEXT, BACK, CANCEL  click the page's enabled control of Tag 1, 2 or 3
//                       (Cancel asks its question); when the page has none,
//                       or only disabled ones, a line says so
//   NAME                click that control (a custom action ends the page)
//   PAGE NAME           a memo shows its next page of rows (and the page's
//                       read-to-end check runs on it)
//   NAME=text ...       set a value as the user would (answerValueLine)
//   the end of input    cancels the page
// Anything else gets a line saying what may be answered.
//
// The page as text: describeForm's lines, with a memo's rows in view as
// lines, a feature tree's nodes with their ticks and a progress bar's
// percentage. Main thread only.

#include <functional>
#include <istream>
#include <ostream>
#include <string>

namespace setup::wizard {

class TPoolTemplate;

/// The page as the terminal shows it (without its caption line).
std::string describePage(const TPoolTemplate& page);

/// A value line of the terminal ("NAME=text", "NAME=1", "NAME\\a\\b=0"),
/// delivered through the control's own events: "" when it was taken, else
/// why not (no such control, disabled, read-only, no such item...).
std::string answerValueLine(TPoolTemplate& page, const std::string& target,
                            const std::string& value);

class PageTerminal {
 public:
  /// Code-page text to the terminal's and back.
  using Convert = std::function<std::string(const std::string&)>;
  /// The streams must outlive the terminal.
  PageTerminal(std::istream& in, std::ostream& out, Convert toTerminal, Convert fromTerminal);

  /// Writes a page shown without waiting.
  void show(const TPoolTemplate& page);
  /// Writes a modal page and carries out answers until one ends it: the
  /// page's result (its ResultCode; ClickedName for a custom action), or
  /// kPageCancel at the end of the input.
  int ask(TPoolTemplate& page);
  /// Writes a line of its own (the runtime's remarks).
  void line(const std::string& text);

 private:
  std::string out(const std::string& text) const;
  int clickAction(TPoolTemplate& page, int tag, const char* word);
  void pageMemo(TPoolTemplate& page, const std::string& name);

  std::istream& in_;
  std::ostream& out_;
  Convert toTerminal_;
  Convert fromTerminal_;
};

}  // namespace setup::wizard

#pragma once
// HTML pages of wizard pages: what a viewer control shows (its current file,
// the source, the title read with libxml2's HTML parser; nothing is drawn),
// what a click on a link does, and the meta refresh that moves a viewer on
// to another local page after a delay, as a slide show of the setup's pages.
//
// Sounds, mail and web links are recorded for the run's trace, never
// opened. Programs shipped with the setup are started with an argument
// vector (the program, then its parameters split by the Windows rules),
// never as one unquoted command line.
//
// Main thread only.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace setup::wizard {

/// What a viewer shows.
struct HtmlDocument {
  std::string currentFile;  // Windows path; "" when showing source text
  std::string source;
  std::string title;
};

/// The document's `<title>`, "" when it has none.
std::string HtmlTitle(std::string_view source);
/// The delay and URL of the document's `<meta http-equiv="refresh">`;
/// false when it has none.
bool HtmlMetaRefresh(std::string_view source, int& delaySeconds, std::string& url);

/// `DecodePercentEscapes`: the first "%" (not at the very start) and its
/// two hexadecimal digits become that byte, again from the start each time,
/// so a "%" that an escape produced is decoded again; stops at the first
/// escape that is not one.
void DecodePercentEscapes(std::string& text);
/// `ReplaceCharEverywhere`.
void ReplaceCharEverywhere(std::string& text, char c, char r);
/// `ConvertFileUrlToPath`: "file:///sub/page%202.htm" to "sub\page 2.htm".
std::string ConvertFileUrlToPath(std::string url);

/// What a link click does.
struct LinkAction {
  enum Kind { kViewer, kSound, kProgram, kShell } kind = kViewer;
  std::string path;                 // sound or program (Windows path); the link for kShell
  std::vector<std::string> params;  // a program's parameters
  bool handled() const { return kind != kViewer; }
};

/// The action of a link shown in a document of `documentFolder` (with a
/// trailing backslash).
LinkAction ClassifyLink(const std::string& link, const std::string& documentFolder);

/// The arguments of a parameter text split by the Windows rules (blanks
/// separate, quotes group, backslashes before a quote escape it).
std::vector<std::string> SplitWindowsArguments(std::string_view text);

}  // namespace setup::wizard

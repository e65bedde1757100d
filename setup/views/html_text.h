#pragma once
// An HTML document as the page's viewer shows it: paragraphs of text runs,
// some bold, some links. Read with libxml2's HTML parser, which never
// touches the network here; scripts, styles and the head are left out, and
// nothing the document names (pictures, frames, style sheets) is loaded.

#include <string>
#include <string_view>
#include <vector>

namespace setup::views {

struct HtmlRun {
  std::string text;  // UTF-8, blanks collapsed
  std::string link;  // the href as the document writes it (code page); "" for none
  bool bold = false;
  bool operator==(const HtmlRun&) const = default;
};

struct HtmlParagraph {
  std::vector<HtmlRun> runs;
  /// A heading (h1 to h3): drawn larger.
  bool heading = false;
  /// A list item: drawn with a bullet.
  bool item = false;
  bool operator==(const HtmlParagraph&) const = default;
};

/// The paragraphs of a document's body (the code-page bytes as the page
/// file's folder holds them).
std::vector<HtmlParagraph> htmlParagraphs(std::string_view source);

}  // namespace setup::views

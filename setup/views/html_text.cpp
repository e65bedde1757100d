/*
 * Turns HTML source into a flat list of paragraphs, each made of text runs with their own bold
 * flag and link. libxml2 parses the source into a tree, which HtmlCollector walks depth first:
 * bold and link go down as arguments, while the paragraph being written is state shared by the
 * whole walk. Block tags and br close that paragraph, and the next text opens another. Links are
 * converted and empty paragraphs at the end dropped afterwards.
 */
#include "setup/views/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstring>
#include <exception>
#include <memory>

#include "platform/text/codepage.h"

namespace setup::views {

namespace {

bool tagIs(const xmlNode* node, const char* name) {
  return node->name && xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool isBlockTag(const xmlNode* node) {
  // Table cells are not listed, so the cells of a row run on in one paragraph.
  static const char* const blocks[] = {"p",   "div",    "h1", "h2",    "h3", "h4",   "h5",
                                       "h6",  "li",     "tr", "table", "ul", "ol",   "blockquote",
                                       "pre", "center", "dl", "dt",    "dd", "form", "hr"};
  for (const char* name : blocks) {
    if (tagIs(node, name)) return true;
  }
  return false;
}

/// The text of a document the viewer never shows or runs.
bool isLeftOut(const xmlNode* node) {
  return tagIs(node, "script") || tagIs(node, "style") || tagIs(node, "head") ||
         tagIs(node, "noscript") || tagIs(node, "object") || tagIs(node, "embed") ||
         tagIs(node, "applet") || tagIs(node, "iframe");
}

class HtmlCollector {
 public:
  std::vector<HtmlParagraph> paragraphs;

  void walk(const xmlNode* node, bool bold, const std::string& link) {
    for (; node; node = node->next) {
      if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        addText(reinterpret_cast<const char*>(node->content), bold, link);
        continue;
      }
      // Skipping the element before the recursion leaves out everything nested in it as well.
      if (node->type != XML_ELEMENT_NODE || isLeftOut(node)) continue;
      if (tagIs(node, "br")) {
        breakParagraph();
        continue;
      }
      const bool block = isBlockTag(node);
      if (block) breakParagraph();
      const bool heading = tagIs(node, "h1") || tagIs(node, "h2") || tagIs(node, "h3");
      // Opens the paragraph before any text so that the flag has a place. Only h1 to h3 count; h4
      // to h6 merely break.
      if (heading) open().heading = true;
      if (tagIs(node, "li")) open().item = true;
      // An anchor without href keeps the link around it, if there is one.
      std::string href = link;
      if (tagIs(node, "a")) {
        if (xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>("href"))) {
          href = reinterpret_cast<const char*>(value);
          xmlFree(value);
        }
      }
      const bool strong =
          bold || heading || tagIs(node, "b") || tagIs(node, "strong") || tagIs(node, "th");
      walk(node->children, strong, href);
      if (block) breakParagraph();
    }
  }

 private:
  HtmlParagraph& open() {
    if (!paragraphOpen_) {
      paragraphs.emplace_back();
      paragraphOpen_ = true;
    }
    return paragraphs.back();
  }
  void breakParagraph() {
    if (paragraphOpen_ && !paragraphs.back().runs.empty()) {
      std::string& last = paragraphs.back().runs.back().text;
      // back() needs a character, and addText() stores no empty run. A run that was one space is
      // removed; the run before it cannot end in a space too, so one pass is enough.
      if (last.back() == ' ') last.pop_back();
      if (last.empty()) paragraphs.back().runs.pop_back();
    }
    if (paragraphOpen_ && paragraphs.back().runs.empty() && !paragraphs.back().heading &&
        !paragraphs.back().item) {
      paragraphs.pop_back();  // nothing was written in it
    }
    paragraphOpen_ = false;
  }
  void addText(const char* text, bool bold, const std::string& link) {
    if (!text) return;
    // Blanks of every kind collapse into one space; none opens a
    // paragraph, and none follows another.
    std::string words;
    for (const char* p = text; *p; ++p) {
      // A non-breaking space arrives as other UTF-8 bytes and is kept, so it does not collapse.
      const bool blank = *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n';
      if (!blank) {
        words += *p;
      } else if (words.empty() || words.back() != ' ') {
        words += ' ';
      }
    }
    const bool fresh = !paragraphOpen_ || paragraphs.back().runs.empty();
    const bool afterBlank = !fresh && paragraphs.back().runs.back().text.back() == ' ';
    // "Hello " followed by " world" in bold gives the runs "Hello " and "world", with one space
    // between them.
    if (!words.empty() && words.front() == ' ' && (fresh || afterBlank)) words.erase(0, 1);
    // Returns before open(), so the white space between two blocks makes no paragraph.
    if (words.empty()) return;
    HtmlParagraph& paragraph = open();
    // Tags that change neither bold nor link do not split a run: "a<i>b</i>c" gives the single run
    // "abc".
    if (!paragraph.runs.empty() && paragraph.runs.back().bold == bold &&
        paragraph.runs.back().link == link) {
      paragraph.runs.back().text += words;
    } else {
      paragraph.runs.push_back({words, link, bold});
    }
  }

  bool paragraphOpen_ = false;
};

}  // namespace

std::vector<HtmlParagraph> htmlParagraphs(std::string_view source) {
  if (source.empty()) return {};
  // The pages of a setup are written in its code page unless they say
  // otherwise; the parser reads a charset the document declares. No
  // network, no entity loading from outside.
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                      HTML_PARSE_NONET | HTML_PARSE_NOBLANKS;
  // Frees the tree on every way out; the collector copies its strings, so the result does not
  // point into it.
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
      htmlReadMemory(source.data(), static_cast<int>(source.size()), nullptr, "windows-1252",
                     options),
      xmlFreeDoc);
  if (!doc) return {};
  HtmlCollector collector;
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root) collector.walk(root, false, "");
  // Links go back to the model in the code page it keeps its paths in.
  for (HtmlParagraph& paragraph : collector.paragraphs) {
    for (HtmlRun& run : paragraph.runs) {
      if (run.link.empty()) continue;
      try {
        run.link = platform::text::fromShownUtf8(run.link);
      } catch (const std::exception&) {
        run.link.clear();  // a link the code page cannot hold leads nowhere
      }
    }
  }
  // Empty headings and list items survive breakParagraph(); those at the end go here, those
  // between other paragraphs stay.
  while (!collector.paragraphs.empty() && collector.paragraphs.back().runs.empty())
    collector.paragraphs.pop_back();
  return collector.paragraphs;
}

}  // namespace setup::views

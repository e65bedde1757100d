/*
 * Reads the title and the refresh order out of HTML source and sorts link texts into actions.
 * `HtmlTitle` and `HtmlMetaRefresh` each parse the source for themselves and search the tree with
 * `firstElement`. `ClassifyLink` cuts a file link into path and parameters, then passes the first
 * to `ConvertFileUrlToPath` and the second to `SplitWindowsArguments`. Nothing is opened or
 * started here; the caller gets a `LinkAction` and acts on it.
 */
#include "setup/wizard/pages/html_pages.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>

#include "platform/text/casefold.h"
#include "setup/engines/xml/xml_library.h"

namespace setup::wizard {
namespace {

// The nodes belong to the document, so a node found in it may be used only while its `HtmlDocPtr`
// lives.
struct HtmlDocFree {
  void operator()(xmlDoc* doc) const { xmlLibrary().freeDoc(doc); }
};
using HtmlDocPtr = std::unique_ptr<xmlDoc, HtmlDocFree>;

// The encoding is fixed to windows-1252 whatever the page declares, broken markup still yields a
// tree, and the parser may not go to the network. The result can be null, which the callers check.
HtmlDocPtr parseHtml(std::string_view source) {
  return HtmlDocPtr(xmlLibrary().htmlReadMemory(
      source.data(), static_cast<int>(source.size()), nullptr, "windows-1252",
      HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
}

// A missing attribute and an empty one both come back as "".
std::string propOf(xmlNode* node, const char* name) {
  // The library hands over a string of its own, so it is copied and then released with the
  // library's `free`.
  xmlChar* value = xmlLibrary().getProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string out = value ? reinterpret_cast<const char*>(value) : "";
  (*xmlLibrary().free)(value);
  return out;
}

// Depth-first search for the first element named `name`.
xmlNode* firstElement(xmlNode* node, const char* name,
                      const std::function<bool(xmlNode*)>& accept) {
  // Siblings are walked by the loop and children by recursion, which gives document order. A null
  // start node, as with an empty document, simply finds nothing. `accept` lets the search pass
  // over elements of the right name, such as a `meta` that is no refresh.
  for (; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE &&
        platform::text::equalsNoCaseAscii(reinterpret_cast<const char*>(node->name), name) &&
        accept(node))
      return node;
    if (xmlNode* found = firstElement(node->children, name, accept)) return found;
  }
  return nullptr;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string HtmlTitle(std::string_view source) {
  HtmlDocPtr doc = parseHtml(source);
  if (!doc) return {};
  xmlNode* title = firstElement(xmlLibrary().docGetRootElement(doc.get()), "title",
                                [](xmlNode*) { return true; });
  if (!title) return {};
  xmlChar* text = xmlLibrary().nodeGetContent(title);
  std::string out = text ? reinterpret_cast<const char*>(text) : "";
  (*xmlLibrary().free)(text);
  // The parser gives UTF-8; page texts are code-page bytes: keep ASCII and
  // Latin-1 letters as single bytes.
  std::string bytes;
  // The lead bytes C2 and C3 cover U+0080 to U+00FF, and the low two bits of the lead become the
  // top bits of the result: C3 A9 gives C0 | 29 = E9. Any other character becomes a single "?",
  // its continuation bytes skipped, so the three bytes E2 82 AC leave one mark, not three.
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < out.size()) {
      bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(out[++i]) & 0x3F));
    } else {
      bytes += '?';
      while (i + 1 < out.size() && (static_cast<unsigned char>(out[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return bytes;
}

bool HtmlMetaRefresh(std::string_view source, int& delaySeconds, std::string& url) {
  HtmlDocPtr doc = parseHtml(source);
  if (!doc) return false;
  xmlNode* meta = firstElement(xmlLibrary().docGetRootElement(doc.get()), "meta", [](xmlNode* n) {
    return platform::text::equalsNoCaseAscii(propOf(n, "http-equiv"), "refresh");
  });
  if (!meta) return false;
  std::string content = propOf(meta, "content");
  std::size_t i = 0;
  int delay = 0;
  while (i < content.size() && content[i] == ' ') ++i;
  bool digits = false;
  while (i < content.size() && content[i] >= '0' && content[i] <= '9') {
    // Capping at a day's seconds on every digit keeps a long run of digits from overflowing the
    // int.
    delay = std::min(delay * 10 + (content[i] - '0'), 86400);
    digits = true;
    ++i;
  }
  // Content without a leading number is refused before either output is written, so on false the
  // caller's variables are unchanged.
  if (!digits) return false;
  std::string rest = content.substr(i);
  std::size_t at = platform::text::lower(rest).find("url=");
  // The search runs on a lower-case copy but the cut is made in the original, so the URL keeps its
  // case. "3; url=page2.htm" gives 3 and "page2.htm"; without "url=" the URL is empty and the
  // result still true.
  url = at == std::string::npos ? std::string() : rest.substr(at + 4);
  while (!url.empty() && (url.front() == ' ' || url.front() == '\'' || url.front() == '"'))
    url.erase(0, 1);
  while (!url.empty() && (url.back() == ' ' || url.back() == '\'' || url.back() == '"'))
    url.pop_back();
  delaySeconds = delay;
  return true;
}

void DecodePercentEscapes(std::string& text) {
  for (;;) {
    // Only the first "%" is looked at, so one that cannot be decoded ends the work for the whole
    // text: "a%zz%41" stays as it is. Each round that succeeds shortens the text by two, so the
    // loop ends.
    std::size_t p = text.find('%');
    // Positions count from 1: the "%" must not be the first character and
    // must have two characters after it.
    if (p == std::string::npos || p == 0 || p + 3 > text.size()) return;
    int hi = hexValue(text[p + 1]);
    int lo = hexValue(text[p + 2]);
    if (hi < 0 || lo < 0) return;
    text[p] = static_cast<char>(hi * 16 + lo);
    text.erase(p + 1, 2);
  }
}

void ReplaceCharEverywhere(std::string& text, char c, char r) {
  std::replace(text.begin(), text.end(), c, r);
}

std::string ConvertFileUrlToPath(std::string url) {
  // Decoding comes first, so an escaped slash also counts as a separator: "a%2Fb" ends as "a\b".
  DecodePercentEscapes(url);
  if (url.find('/') != std::string::npos) {
    std::string lower = platform::text::lower(url);
    if (std::size_t at = lower.find("file:///"); at != std::string::npos)
      url.erase(at, 8);
    else if (std::size_t at7 = lower.find("file://"); at7 != std::string::npos)
      url.erase(at7, 7);
    ReplaceCharEverywhere(url, '|', ':');
    ReplaceCharEverywhere(url, '/', '\\');
  }
  return url;
}

std::vector<std::string> SplitWindowsArguments(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
      std::size_t slashes = 0;
      while (i < text.size() && text[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < text.size() && text[i] == '"') {
        // Before a quote, each pair of backslashes stands for one, and an odd one left over makes
        // the quote literal. Otherwise the quote opens or closes a group, except that a doubled
        // quote inside a group writes one and stays inside.
        arg.append(slashes / 2, '\\');
        if (slashes % 2) {
          arg += '"';
        } else if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(slashes, '\\');
        if (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) arg += text[i++];
      }
    }
    // An argument may be empty: a bare pair of quotes yields "".
    out.push_back(arg);
  }
  return out;
}

LinkAction ClassifyLink(const std::string& link, const std::string& documentFolder) {
  LinkAction action;
  std::string upper = platform::text::upper(link);
  std::size_t colon = link.find(':');
  // A colon in second place is a drive letter, and a link without one is relative, so both count
  // as files.
  bool fileLink = colon == std::string::npos || colon == 0 || colon == 1 ||
                  upper.find("FILE:") != std::string::npos;
  if (fileLink) {
    std::string s = link.substr(0, 255);
    std::string params;
    // The first blank wins over "?", and the cut comes before percent decoding. A path with blanks
    // must therefore write them as %20, or the rest is taken for parameters.
    std::size_t split = s.find(' ');
    if (split == std::string::npos) split = s.find('?');
    if (split != std::string::npos) {
      params = s.substr(split + 1);
      s.resize(split);
    }
    std::string path = ConvertFileUrlToPath(s);
    bool absolute = (path.size() >= 2 && path[1] == ':') || (!path.empty() && path[0] == '\\');
    if (!absolute) path = documentFolder + path;
    // Looking for the last dot or backslash together keeps a dot in a folder name from passing as
    // an extension. Four characters after the dot are kept, so ".exe2" does not match ".EXE".
    std::size_t dot = path.find_last_of(".\\");
    std::string ext = dot != std::string::npos && path[dot] == '.'
                          ? platform::text::upper(path.substr(dot, 5))
                          : "";
    if (ext == ".WAV") {
      action.kind = LinkAction::kSound;
      action.path = path;
    } else if (ext == ".EXE") {
      action.kind = LinkAction::kProgram;
      action.path = path;
      action.params = SplitWindowsArguments(params);
    }
    return action;
  }
  // "HTTPS:" does not contain "HTTP:", so such a link keeps the default `kViewer` and an empty
  // path.
  if (upper.find("MAILTO:") != std::string::npos || upper.find("HTTP:") != std::string::npos) {
    action.kind = LinkAction::kShell;
    action.path = link;
  }
  return action;
}

}  // namespace setup::wizard

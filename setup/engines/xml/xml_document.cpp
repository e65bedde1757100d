#include "setup/engines/xml/xml_document.h"

#include <libxml/entities.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "setup/engines/xml/xml_library.h"

namespace setup {
namespace {

/// An external entity or DTD is never loaded, from a file or elsewhere.
xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

void ignoreMessage(void*, const char*, ...) {}
void ignoreError(void*, xmlErrorPtr) {}

/// Once per process: the parser initialised and the entity loader set; per
/// thread: libxml2's messages kept off the terminal (its callers report).
void prepareLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlLibrary().initParser();
    xmlLibrary().setExternalEntityLoader(refuseExternalEntity);
  });
  xmlLibrary().setGenericErrorFunc(nullptr, ignoreMessage);
  xmlLibrary().setStructuredErrorFunc(nullptr, ignoreError);
}

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

/// The layout of a save format.
struct SaveLayout {
  bool lineBreaks;     // each element on a line of its own (where no text is beside it)
  const char* indent;  // per level
};
constexpr SaveLayout kLayouts[] = {{false, ""}, {true, ""}, {true, "  "}};
constexpr std::string_view kLineEnd = "\r\n";

/// libxml2's indentation settings (per thread) for one save.
class IndentScope {
 public:
  explicit IndentScope(const char* indent)
      : savedOn_(*xmlLibrary().indentTreeOutput()), savedText_(*xmlLibrary().treeIndentString()) {
    *xmlLibrary().indentTreeOutput() = *indent ? 1 : 0;
    *xmlLibrary().treeIndentString() = indent;
  }
  ~IndentScope() {
    *xmlLibrary().indentTreeOutput() = savedOn_;
    *xmlLibrary().treeIndentString() = savedText_;
  }
  IndentScope(const IndentScope&) = delete;
  IndentScope& operator=(const IndentScope&) = delete;

 private:
  int savedOn_;
  const char* savedText_;
};

/// The code unit size of an encoding and whether its units are big-endian
/// (from its name, else from the byte-order mark at the start of `bytes`).
std::pair<std::size_t, bool> codeUnitOf(std::string_view encoding, std::string_view bytes) {
  std::string name = platform::text::upperAscii(encoding);
  std::size_t size = 1;
  if (name.starts_with("UTF-16") || name.starts_with("UTF16") || name.starts_with("UCS-2") ||
      name.starts_with("UCS2") || name == "UNICODE")
    size = 2;
  if (name.starts_with("UTF-32") || name.starts_with("UTF32") || name.starts_with("UCS-4") ||
      name.starts_with("UCS4"))
    size = 4;
  bool big = name.ends_with("BE") ||
             (!name.ends_with("LE") && (bytes.starts_with("\xFE\xFF") ||
                                        bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))));
  return {size, big};
}

/// Every line feed of the output made CR LF. libxml2 writes line feeds
/// only (a carriage return of a text goes out as a character reference),
/// so each code unit 10 is one.
std::string withWindowsLineEnds(std::string_view bytes, std::string_view encoding) {
  auto [unit, big] = codeUnitOf(encoding, bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (std::size_t at = 0; at + unit <= bytes.size(); at += unit) {
    std::string_view code = bytes.substr(at, unit);
    std::size_t low = big ? unit - 1 : 0;
    bool lineFeed = code[low] == '\n';
    for (std::size_t i = 0; lineFeed && i < unit; ++i) lineFeed = i == low || code[i] == '\0';
    if (lineFeed) {
      for (char end : kLineEnd) {
        std::string cr(unit, '\0');
        cr[low] = end;
        out += cr;
      }
    } else {
      out += code;
    }
  }
  return out;
}

/// Code units of one byte: no byte-order mark of UTF-16 or UTF-32 and no
/// NUL among the first bytes.
bool singleByteUnits(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return false;
  return bytes.substr(0, 4).find('\0') == std::string_view::npos;
}

/// From `at`, the end of a quoted literal or of a comment or processing
/// instruction that starts there; `at` itself for anything else, npos when
/// it does not end.
std::size_t skipOpaque(std::string_view bytes, std::size_t at) {
  char c = bytes[at];
  if (c == '"' || c == '\'') {
    std::size_t end = bytes.find(c, at + 1);
    return end == std::string_view::npos ? end : end + 1;
  }
  for (auto [open, close] : {std::pair{"<!--", "-->"}, std::pair{"<?", "?>"}}) {
    if (bytes.substr(at).starts_with(open)) {
      std::size_t end = bytes.find(close, at + std::string_view(open).size());
      return end == std::string_view::npos ? end : end + std::string_view(close).size();
    }
  }
  return at;
}

/// Where the document type declaration of a file lies, when it has one
/// before its root element: its first byte and the byte after its ">".
std::optional<std::pair<std::size_t, std::size_t>> doctypeSpan(std::string_view bytes) {
  std::size_t at = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (;;) {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    if (at >= bytes.size() || bytes[at] != '<') return std::nullopt;
    if (bytes.substr(at).starts_with("<!DOCTYPE")) break;
    std::size_t next = skipOpaque(bytes, at);
    if (next == at || next == std::string_view::npos) return std::nullopt;  // the root, or junk
    at = next;
  }
  const std::size_t start = at;
  bool inSubset = false;
  for (at += 9; at < bytes.size();) {
    char c = bytes[at];
    if (c == '"' || c == '\'' || (inSubset && c == '<')) {
      std::size_t next = skipOpaque(bytes, at);
      if (next == std::string_view::npos) return std::nullopt;
      at = next > at ? next : at + 1;
      continue;
    }
    if (!inSubset && c == '[') inSubset = true;
    if (inSubset && c == ']') inSubset = false;
    if (!inSubset && c == '>') return std::pair{start, at + 1};
    ++at;
  }
  return std::nullopt;
}

/// The position after the end of the declaration ("<!DOCTYPE ...>") that
/// starts at `at`: its quoted texts, its internal subset in brackets and
/// the comments in it passed over. The text's size when it has no end.
std::size_t endOfDeclaration(std::string_view text, std::size_t at) {
  int depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"' || c == '\'') {
      i = text.find(c, i + 1);
      if (i == std::string_view::npos) return text.size();
    } else if (text.compare(i, 4, "<!--") == 0) {
      i = text.find("-->", i + 4);
      if (i == std::string_view::npos) return text.size();
      i += 2;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      --depth;
    } else if (c == '>' && depth <= 0) {
      return i + 1;
    }
  }
  return text.size();
}

/// The most attributes one start tag of `bytes` holds, counted as the "="
/// outside quotes between its "<" and its ">"; comments, CDATA sections,
/// processing instructions, declarations and end tags hold none. NUL bytes
/// are passed over, so that the marks of a UTF-16 or UTF-32 file count as
/// well. Stops once a tag holds more than `limit`.
std::size_t mostAttributesInOneTag(std::string_view bytes, std::size_t limit) {
  std::string compact;
  std::string_view text = bytes;
  if (bytes.find('\0') != std::string_view::npos) {
    compact.reserve(bytes.size());
    std::copy_if(bytes.begin(), bytes.end(), std::back_inserter(compact),
                 [](char c) { return c != '\0'; });
    text = compact;
  }
  auto skipPast = [&](std::size_t from, std::string_view end) {
    std::size_t found = text.find(end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
  };
  std::size_t most = 0;
  for (std::size_t i = text.find('<'); i < text.size(); i = text.find('<', i)) {
    if (text.compare(i, 4, "<!--") == 0) {
      i = skipPast(i + 4, "-->");
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      i = skipPast(i + 9, "]]>");
    } else if (text.compare(i, 2, "<?") == 0) {
      i = skipPast(i + 2, "?>");
    } else if (text.compare(i, 2, "<!") == 0) {
      i = endOfDeclaration(text, i + 2);
    } else if (text.compare(i, 2, "</") == 0) {
      i = skipPast(i + 2, ">");
    } else {
      std::size_t count = 0;
      char quote = 0;
      for (++i; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          ++count;
        } else if (c == '>' || c == '<') {
          break;
        }
      }
      most = std::max(most, count);
      if (most > limit) return most;
    }
  }
  return most;
}

/// The text that entity references add to a parsed document, each counted
/// with its entity's whole text, nested references included; an entity's
/// text is measured once. Throws XmlLimitError once it passes `limit`.
class EntityText {
 public:
  EntityText(xmlDocPtr doc, std::size_t limit) : doc_(doc), limit_(limit) {}

  /// What the references outside the entities' own texts add.
  void checkDocument() {
    for (xmlNodePtr node = doc_->children; node; node = node->next) addReferences(node);
  }

 private:
  void add(std::size_t bytes) {
    added_ = bytes > limit_ - std::min(limit_, added_) ? limit_ + 1 : added_ + bytes;
    if (added_ > limit_) {
      throw XmlLimitError("The entity references of the XML file add more than " +
                          std::to_string(limit_ / (1024 * 1024)) + " MiB of text");
    }
  }

  void addReferences(xmlNodePtr node) {
    if (node->type == XML_ENTITY_REF_NODE) {
      add(entityText(entityOf(node)));
      return;
    }
    if (node->type == XML_ELEMENT_NODE) {
      for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
        for (xmlNodePtr part = attribute->children; part; part = part->next) addReferences(part);
      }
    }
    if (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE) {
      for (xmlNodePtr child = node->children; child; child = child->next) addReferences(child);
    }
  }

  xmlEntityPtr entityOf(xmlNodePtr reference) const {
    if (reference->children && reference->children->type == XML_ENTITY_DECL)
      return reinterpret_cast<xmlEntityPtr>(reference->children);
    return xmlLibrary().getDocEntity(doc_, reference->name);
  }

  /// The whole text of an entity, references in it expanded. An entity
  /// whose text is still being measured (a loop) adds nothing more.
  std::size_t entityText(xmlEntityPtr entity) {
    if (!entity) return 0;
    auto [known, fresh] = sizes_.try_emplace(entity, 0);
    if (!fresh) return known->second;
    std::size_t size =
        entity->children
            ? textOf(entity->children)
            : static_cast<std::size_t>(std::max(0, xmlLibrary().strlen(entity->content)));
    sizes_[entity] = size;
    return size;
  }

  /// The text of a list of nodes and all below them, attributes included.
  std::size_t textOf(xmlNodePtr first) {
    std::size_t size = 0;
    auto plus = [&](std::size_t more) {
      size = more > limit_ - std::min(limit_, size) ? limit_ + 1 : size + more;
    };
    for (xmlNodePtr node = first; node && size <= limit_; node = node->next) {
      switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
          plus(static_cast<std::size_t>(std::max(0, xmlLibrary().strlen(node->content))));
          break;
        case XML_ENTITY_REF_NODE:
          plus(entityText(entityOf(node)));
          break;
        case XML_ELEMENT_NODE:
          for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next)
            plus(textOf(attribute->children));
          plus(textOf(node->children));
          break;
        default:
          break;
      }
    }
    return size;
  }

  xmlDocPtr doc_;
  std::size_t limit_;
  std::size_t added_ = 0;
  std::unordered_map<xmlEntityPtr, std::size_t> sizes_;
};

}  // namespace

std::string withOriginalDoctype(std::string_view original, std::string saved) {
  if (!singleByteUnits(original) || !singleByteUnits(saved)) return saved;
  auto from = doctypeSpan(original);
  auto to = doctypeSpan(saved);
  if (!from || !to) return saved;
  saved.replace(to->first, to->second - to->first,
                original.substr(from->first, from->second - from->first));
  return saved;
}

std::vector<std::string> splitElementPath(std::string_view path) {
  std::vector<std::string> levels;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) levels.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return levels;
}

void XmlDocument::Free::operator()(_xmlDoc* doc) const {
  xmlLibrary().freeDoc(doc);
}

std::optional<XmlDocument> XmlDocument::parse(std::string_view bytes, bool dropBlankText,
                                              std::string* error) {
  prepareLibrary();
  if (bytes.size() > kMaxXmlFileBytes) {
    throw XmlLimitError("The XML file is larger than " +
                        std::to_string(kMaxXmlFileBytes / (1024 * 1024)) + " MiB");
  }
  if (mostAttributesInOneTag(bytes, kMaxXmlAttributesPerElement) > kMaxXmlAttributesPerElement) {
    throw XmlLimitError("An element of the XML file holds more than " +
                        std::to_string(kMaxXmlAttributesPerElement) + " attributes");
  }
  xmlParserCtxtPtr context = xmlLibrary().newParserCtxt();
  if (!context) return std::nullopt;
  int options = kParseOptions | (dropBlankText ? XML_PARSE_NOBLANKS : 0);
  xmlDocPtr doc = xmlLibrary().ctxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()),
                                              nullptr, nullptr, options);
  bool wellFormed = doc && context->wellFormed;
  if (!wellFormed && error) {
    const xmlError* last = xmlLibrary().ctxtGetLastError(context);
    *error = last && last->message ? platform::text::fromUtf8(last->message) : "not XML";
    while (!error->empty() && (error->back() == '\n' || error->back() == ' ')) error->pop_back();
    if (last) *error = "line " + std::to_string(last->line) + ": " + *error;
  }
  xmlLibrary().freeParserCtxt(context);
  if (!wellFormed) {
    if (doc) xmlLibrary().freeDoc(doc);
    return std::nullopt;
  }
  XmlDocument document(doc);
  EntityText(doc, kMaxXmlEntityText).checkDocument();
  return document;
}

XmlDocument XmlDocument::create(std::string_view encoding) {
  prepareLibrary();
  xmlDocPtr doc = xmlLibrary().newDoc(BAD_CAST "1.0");
  if (!encoding.empty())
    doc->encoding = xmlLibrary().strdup(BAD_CAST std::string(encoding).c_str());
  doc->standalone = -2;  // a declaration without "standalone"
  return XmlDocument(doc);
}

_xmlNode* XmlDocument::root() const {
  return xmlLibrary().docGetRootElement(doc_.get());
}

std::optional<std::string> XmlDocument::save(int format) const {
  prepareLibrary();
  const SaveLayout& layout = kLayouts[format == 1 || format == 2 ? format : 0];
  // libxml2 keeps -1 for a document read without a declaration.
  bool declaration = doc_->standalone != -1;
  const char* encoding = doc_->encoding ? reinterpret_cast<const char*>(doc_->encoding) : nullptr;
  xmlBufferPtr buffer = xmlLibrary().bufferCreate();
  if (!buffer) return std::nullopt;
  std::optional<std::string> bytes;
  {
    IndentScope indent(layout.indent);
    int options = (layout.lineBreaks ? XML_SAVE_FORMAT : 0) | (declaration ? 0 : XML_SAVE_NO_DECL);
    if (xmlSaveCtxtPtr save = xmlLibrary().saveToBuffer(buffer, encoding, options)) {
      long written = xmlLibrary().saveDoc(save, doc_.get());
      if (xmlLibrary().saveClose(save) >= 0 && written >= 0) {
        bytes.emplace(reinterpret_cast<const char*>(xmlLibrary().bufferContent(buffer)),
                      static_cast<std::size_t>(xmlLibrary().bufferLength(buffer)));
      }
    }
  }
  xmlLibrary().bufferFree(buffer);
  if (!bytes) return std::nullopt;
  return withWindowsLineEnds(*bytes, encoding ? encoding : "UTF-8");
}

namespace xml {

std::string toXml(std::string_view text) {
  return platform::text::toUtf8(text);
}

std::string fromXml(const unsigned char* utf8) {
  return utf8 ? platform::text::fromUtf8(reinterpret_cast<const char*>(utf8)) : std::string();
}

std::string fromXml(std::string_view utf8) {
  return platform::text::fromUtf8(utf8);
}

std::string qualifiedName(const _xmlNode* node) {
  std::string name = node->name ? reinterpret_cast<const char*>(node->name) : "";
  if (node->ns && node->ns->prefix)
    name = reinterpret_cast<const char*>(node->ns->prefix) + (":" + name);
  return name;
}

std::vector<_xmlNode*> childElementsNamed(_xmlNode* node, std::string_view name) {
  std::vector<_xmlNode*> found;
  for (xmlNodePtr child = node->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && qualifiedName(child) == name) found.push_back(child);
  }
  return found;
}

std::string nodeText(_xmlNode* node) {
  xmlChar* content = xmlLibrary().nodeGetContent(node);
  std::string text = fromXml(content);
  (*xmlLibrary().free)(content);
  return text;
}

_xmlAttr* attributeNamed(_xmlNode* element, std::string_view name) {
  for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next) {
    if (qualifiedName(reinterpret_cast<xmlNodePtr>(attribute)) == name) return attribute;
  }
  return nullptr;
}

std::string attributeValue(_xmlAttr* attribute) {
  return nodeText(reinterpret_cast<xmlNodePtr>(attribute));
}

}  // namespace xml
}  // namespace setup

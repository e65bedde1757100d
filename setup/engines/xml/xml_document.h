#pragma once
// An XML document of the XML statements, held by libxml2. Parsing never
// reaches the network and never loads an external entity or DTD (an
// external reference stays a reference); entity expansion that would blow
// up is refused. Texts cross this layer in the system code page; names are
// compared as written (case-sensitive), a prefixed name as "prefix:name".
// Saving decides in one place, by the save format, the indentation and the
// line ends (CR LF, as Windows writes them); a document keeps its
// declaration, or its lack of one, and is written in its declared encoding
// (UTF-8 when it declares none). Any thread, one document per thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct _xmlAttr;
struct _xmlDoc;
struct _xmlNode;

namespace setup {

/// Bounds of the documents the XML statements read. Each keeps a hostile or
/// broken file from taking the run's time or memory:
/// - the file's size;
/// - the attributes of one element (the parser checks each new attribute
///   against all before it, so a thousand are nothing and two hundred
///   thousand take many minutes);
/// - the text that entity references add to the document, every reference
///   counted with its entity's whole text ("&x;" a thousand times over an
///   entity of 100 KB is 100 MB to read);
/// - the texts of the nodes one XPath query selects.
inline constexpr std::size_t kMaxXmlFileBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxXmlAttributesPerElement = 1024;
inline constexpr std::size_t kMaxXmlEntityText = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxXmlSelectedText = 64 * 1024 * 1024;

/// A document past one of the bounds above; what() says which. The XML
/// statements let it through as their error.
struct XmlLimitError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The names of an element path: its levels between "\" separators, empty
/// ones left out; the first names the root.
std::vector<std::string> splitElementPath(std::string_view path);

/// `saved` (the bytes an edited document saved to) with its document type
/// declaration replaced by the one of `original` (the file's bytes before),
/// byte for byte. The parser keeps no parameter-entity reference ("%name;")
/// of an internal subset, and an edit changes nothing there, so the file's
/// own declaration is the faithful one. `saved` comes back as it is unless
/// both have a declaration and both are in a code of single-byte units
/// (UTF-8 or an 8-bit code page).
std::string withOriginalDoctype(std::string_view original, std::string saved);

class XmlDocument {
 public:
  /// The document of a file's bytes (encoding from its byte-order mark or
  /// declaration), its white space kept unless `dropBlankText`; nothing
  /// when the bytes are no well-formed document, with the parser's message
  /// in `error` when given. Throws XmlLimitError for bytes past
  /// kMaxXmlFileBytes or an element with more than
  /// kMaxXmlAttributesPerElement attributes (both found before the parser
  /// reads them), and for entity references that add more than
  /// kMaxXmlEntityText.
  static std::optional<XmlDocument> parse(std::string_view bytes, bool dropBlankText = false,
                                          std::string* error = nullptr);
  /// An empty document (no root) whose declaration names `encoding`; "" for
  /// a declaration without one (UTF-8).
  static XmlDocument create(std::string_view encoding);

  _xmlDoc* doc() const { return doc_.get(); }
  /// The root element, or null.
  _xmlNode* root() const;
  /// The file's bytes in save format 0 (no white space added), 1 (one
  /// element a line) or 2 (indented by two blanks); any other format saves
  /// as 0. Nothing when the document's encoding cannot be written.
  std::optional<std::string> save(int format) const;

 private:
  struct Free {
    void operator()(_xmlDoc* doc) const;
  };
  explicit XmlDocument(_xmlDoc* doc) : doc_(doc) {}
  std::unique_ptr<_xmlDoc, Free> doc_;
};

// Helpers over libxml2's nodes for the XML statements.
namespace xml {

/// Code-page text to the document's UTF-8, and back (characters the code
/// page lacks become "?").
std::string toXml(std::string_view text);
std::string fromXml(const unsigned char* utf8);
std::string fromXml(std::string_view utf8);
/// "prefix:name" or "name".
std::string qualifiedName(const _xmlNode* node);
/// The element children of `node` named `name` (qualified), in document
/// order.
std::vector<_xmlNode*> childElementsNamed(_xmlNode* node, std::string_view name);
/// The text of the node and everything below it, in the code page.
std::string nodeText(_xmlNode* node);
/// The attribute of an element by its qualified name (UTF-8), or null.
_xmlAttr* attributeNamed(_xmlNode* element, std::string_view name);
/// An attribute's value, in the code page.
std::string attributeValue(_xmlAttr* attribute);

}  // namespace xml
}  // namespace setup

#pragma once
// What the XML statements ask of the XML file engine: the text or one
// attribute of the elements at an element path, the nodes a chain of XPath
// expressions selects, and the edit of "Edit XML File". Texts cross in the
// system code page. setup/engines implements it; tests use a fake. Main
// thread only.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace setup {

/// The operation codes of "Edit XML File"; any other code adds, as 2 does.
inline constexpr int kXmlUpdate = 1;
inline constexpr int kXmlAdd = 2;
inline constexpr int kXmlRemove = 3;
inline constexpr int kXmlRemoveAttributes = 4;

/// The save formats: no added white space, one element a line, indented.
inline constexpr int kXmlUnformatted = 0;
inline constexpr int kXmlFlat = 1;
inline constexpr int kXmlIndented = 2;

/// One edit, its parameters read as the statement reads them.
struct XmlEdit {
  std::string file;
  /// The encoding a new document declares.
  std::string newEncoding;
  int saveFormat = kXmlUnformatted;
  /// Element names from the root down, joined by "\".
  std::string elementPath;
  std::string value;
  /// Attribute names and values, in the order given.
  std::vector<std::pair<std::string, std::string>> attributes;
  int operation = kXmlAdd;
  bool everyMatch = false;
  bool preserveWhiteSpace = false;
  /// Copy the file to the next free "<file>.backup. N" first.
  bool backup = false;
};

/// The four texts of a node an XPath query selected (the query's text
/// kinds 0 to 3).
struct XPathNodeTexts {
  std::string markup;  // 0: the node as XML
  std::string name;    // 1
  std::string value;   // 2: an attribute's or a text's value; "" for an element
  std::string text;    // 3: the text of the node and all below it
};

class XmlFileServices {
 public:
  virtual ~XmlFileServices() = default;

  /// `ReadXmlSetting`: the texts (or the attribute's values) of the
  /// elements at `elementPath`, the last one in document order first,
  /// joined by "$NEWLINE$"; "" for a missing or unreadable file, another
  /// root or no match. The calls below throw a std::runtime_error (the
  /// statement's error) only for a file past the engine's bounds (its
  /// size, attributes per element, text added by entity references, the
  /// text an XPath query selects).
  virtual std::string ReadXmlSetting(std::string_view file, std::string_view elementPath,
                                     std::string_view attribute) = 0;
  /// `EvaluateXPathQuery`: the nodes the last expression of the chain
  /// (expressions joined by "+") selects, in the order the evaluation gives
  /// them; none for a missing or unreadable file or a chain that loses its
  /// way.
  virtual std::vector<XPathNodeTexts> EvaluateXPathQuery(std::string_view file,
                                                         std::string_view query) = 0;
  /// `EditXmlFile`. Failures are traced, not thrown: the file is then left
  /// as it was.
  virtual void EditXmlFile(const XmlEdit& edit) = 0;
};

}  // namespace setup

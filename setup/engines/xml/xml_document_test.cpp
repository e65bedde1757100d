/*
 * Builds documents that sit just at or well past the limits on attributes, entity text, file size
 * and selected text, and checks that each is read or refused as expected. Small generators make
 * the inputs, a table pairs each with a fragment of the refusal message, and one loop parses them
 * all. A second test drives the limit on selected text through an XPath query.
 */
#include "setup/engines/xml/xml_document.h"

#include <gtest/gtest.h>

#include <string>

#include "setup/engines/xml/xml_queries.h"

namespace setup {
namespace {

// The names a0, a1 and so on are distinct because XML refuses a repeated attribute, and the
// leading blank lets the result follow "<r" directly.
std::string attributes(std::size_t count, std::string_view quote = "\"") {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += " a" + std::to_string(i) + "=" + std::string(quote) + "1" + std::string(quote);
  return text;
}

/// A document whose text is one entity of `entityBytes` referenced `times`
/// times (in an attribute as well when `inAttribute`).
std::string entityDocument(std::size_t entityBytes, std::size_t times, bool inAttribute = false) {
  std::string refs;
  for (std::size_t i = 0; i < times; ++i) refs += "&x;";
  // With `inAttribute` the references stand in the attribute of an empty element instead of in its
  // content.
  return "<!DOCTYPE r [<!ENTITY x \"" + std::string(entityBytes, 'x') + "\">]><r" +
         (inAttribute ? " a=\"" + refs + "\"/>" : ">" + refs + "</r>");
}

/// UTF-16LE of an ASCII text, with its byte-order mark.
std::string utf16(std::string_view ascii) {
  std::string out("\xFF\xFE", 2);
  // Low byte first, then a zero high byte: "<" becomes 3C 00. This holds for ASCII input only.
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(XmlDocumentBounds, DocumentsPastABoundAreRefusedBeforeTheyCostTimeOrMemory) {
  // Far more than 1024, so a check that took every equal sign for an attribute would refuse this
  // well-formed document.
  const std::string manyEquals(5000, '=');
  struct Case {
    const char* what;
    std::string bytes;
    const char* refusal;  // nullptr: read
  };
  // For the entities, 100 uses of 100,000 bytes make 10,000,000, under the bound of 16,777,216;
  // 200 uses make 20,000,000, over it.
  const Case cases[] = {
      {"attributes up to the bound", "<r" + attributes(kMaxXmlAttributesPerElement) + "/>",
       nullptr},
      {"one attribute too many", "<r" + attributes(kMaxXmlAttributesPerElement + 1) + "/>",
       "more than 1024 attributes"},
      {"attributes in single quotes", "<r><i" + attributes(200000, "'") + "/></r>",
       "more than 1024 attributes"},
      {"attributes of a UTF-16 file",
       utf16("<r" + attributes(kMaxXmlAttributesPerElement + 1) + "/>"),
       "more than 1024 attributes"},
      {"equal signs in a comment, text, CDATA, a PI and the DTD",
       "<?xml version=\"1.0\"?><!DOCTYPE r [<!-- " + manyEquals + " --><!ENTITY e \"" + manyEquals +
           "\">]><?pi " + manyEquals + "?><r k=\"" + manyEquals + "\">" + manyEquals + "<!--" +
           manyEquals + "--><![CDATA[" + manyEquals + "]]></r>",
       nullptr},
      {"an entity of 100 KB used 100 times", entityDocument(100000, 100), nullptr},
      {"an entity of 100 KB used 200 times", entityDocument(100000, 200), "16 MiB of text"},
      {"the same in an attribute", entityDocument(100000, 200, true), "16 MiB of text"},
      {"an entity used through another",
       "<!DOCTYPE r [<!ENTITY a \"" + std::string(100000, 'a') + "\"><!ENTITY b \"&a;\">]><r>" +
           [] {
             // The text of b is just "&a;", so the bound is passed only if the nested entity
             // counts in full.
             std::string refs;
             for (int i = 0; i < 200; ++i) refs += "&b;";
             return refs;
           }() +
           "</r>",
       "16 MiB of text"},
      {"a file larger than the bound", "<r>" + std::string(kMaxXmlFileBytes, 'x') + "</r>",
       "larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      std::optional<XmlDocument> document = XmlDocument::parse(c.bytes);
      EXPECT_EQ(nullptr, c.refusal) << "read";
      EXPECT_TRUE(document.has_value());
    } catch (const XmlLimitError& e) {
      // An assertion, since searching for a null refusal below would be undefined.
      ASSERT_NE(nullptr, c.refusal) << e.what();
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.refusal)) << e.what();
    }
  }
}

TEST(XmlDocumentBounds, AQueryOfEveryLevelOfADeepDocumentIsRefused) {
  // Each element's text holds all the text below it: 100 levels over
  // 700 KB hold it a hundred times.
  std::string document;
  for (int level = 0; level < 100; ++level) document += "<e>";
  document += std::string(700 * 1024, 't');
  for (int level = 0; level < 100; ++level) document += "</e>";
  EXPECT_EQ(1u, evaluateXPathQuery(document, "/e").size());
  try {
    // Selects 100 elements of 716,800 bytes each, 71,680,000 in all against a bound of 67,108,864;
    // "/e" above selects the outermost alone.
    evaluateXPathQuery(document, "//e");
    ADD_FAILURE() << "selected";
  } catch (const XmlLimitError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("64 MiB of text")) << e.what();
  }
}

}  // namespace
}  // namespace setup

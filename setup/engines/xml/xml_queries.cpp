/*
 * Answers the two reading statements from a document's bytes. Each one parses the bytes, walks to
 * the nodes wanted and copies their texts out as plain strings, since the nodes die with the
 * parsed document when the function returns. A setting is found by stepping down named child
 * elements; a query is found by evaluating expressions in turn, each starting from the first node
 * of the one before. Before a query's texts are made their size is added up, and too large a
 * result is refused with an exception.
 */
#include "setup/engines/xml/xml_queries.h"

#include <libxml/entities.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "setup/engines/xml/xml_document.h"
#include "setup/engines/xml/xml_library.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

// The search goes on behind the inserted text, so a replacement that contains the text sought is
// not replaced again. The text sought must not be empty, or the loop would never end.
std::string replacedAll(std::string text, std::string_view what, std::string_view with) {
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
  return text;
}

// Removes blanks only, so tabs and line ends stay; a text of nothing but blanks becomes empty.
std::string trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string markupOf(xmlDocPtr doc, xmlNodePtr node) {
  std::unique_ptr<xmlBuffer, void (*)(xmlBufferPtr)> buffer(xmlLibrary().bufferCreate(),
                                                            xmlLibrary().bufferFree);
  // A failed allocation or dump gives empty markup, and the buffer is freed on either path.
  if (!buffer || xmlLibrary().nodeDump(buffer.get(), doc, node, 0, 0) < 0) return {};
  std::string markup = xml::fromXml(xmlLibrary().bufferContent(buffer.get()));
  // The library writes an attribute with the blank that parts it from the element name, as in a
  // blank followed by k="a"; alone it should begin with its name.
  if (node->type == XML_ATTRIBUTE_NODE && !markup.empty() && markup.front() == ' ')
    markup.erase(0, 1);
  return markup;
}

/// The bytes of text below a node (its own text, a text's or an
/// attribute's value), counted without copying them.
std::size_t textBytesOf(xmlNodePtr node) {
  // The entry is really an xmlNs, whose type field lies where a node has its own but whose other
  // fields differ, so nothing more may be read from it as a node.
  if (node->type == XML_NAMESPACE_DECL) return 0;
  std::size_t size = 0;
  // The library counts in int; a negative length cast to size_t would become a huge size.
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE ||
      node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE)
    size += static_cast<std::size_t>(std::max(0, xmlLibrary().strlen(node->content)));
  // A reference that was left in place has the entity's declaration as its child, so its length is
  // taken from there and the child is not walked.
  if (node->type == XML_ENTITY_REF_NODE && node->children &&
      node->children->type == XML_ENTITY_DECL)
    size += static_cast<std::size_t>(
        std::max(0, reinterpret_cast<xmlEntityPtr>(node->children)->length));
  // Attributes hang on a list of their own and not among the children. Their values are counted
  // because the element's markup shows them: a v element with k="a" and text 1 counts 2.
  if (node->type == XML_ELEMENT_NODE) {
    for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next)
      size += textBytesOf(reinterpret_cast<xmlNodePtr>(attribute));
  }
  if (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE ||
      node->type == XML_DOCUMENT_NODE) {
    for (xmlNodePtr child = node->children; child; child = child->next) size += textBytesOf(child);
  }
  return size;
}

XPathNodeTexts textsOf(xmlDocPtr doc, xmlNodePtr node) {
  XPathNodeTexts texts;
  if (node->type == XML_NAMESPACE_DECL) {  // not a node: a namespace of the namespace axis
    xmlNsPtr ns = reinterpret_cast<xmlNsPtr>(node);
    // Prefix p and address u give the name xmlns:p and the markup xmlns:p="u"; a default namespace
    // has no prefix and is named plain xmlns.
    std::string prefix = ns->prefix ? ":" + xml::fromXml(ns->prefix) : "";
    texts.name = "xmlns" + prefix;
    texts.value = texts.text = xml::fromXml(ns->href);
    texts.markup = texts.name + "=\"" + texts.value + "\"";
    return texts;
  }
  texts.markup = markupOf(doc, node);
  texts.text = xml::nodeText(node);
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      texts.name = xml::fromXml(xml::qualifiedName(node));
      break;
    case XML_TEXT_NODE:
      texts.name = "#text";
      break;
    case XML_CDATA_SECTION_NODE:
      texts.name = "#cdata-section";
      break;
    case XML_COMMENT_NODE:
      texts.name = "#comment";
      break;
    case XML_PI_NODE:
      texts.name = xml::fromXml(node->name);
      break;
    case XML_DOCUMENT_NODE:
      texts.name = "#document";
      break;
    default:
      texts.name = xml::fromXml(node->name);
      break;
  }
  // Elements and documents keep an empty value and give their content only as text: a v element
  // holding 2 has value "" and text "2".
  if (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_NODE) texts.value = texts.text;
  return texts;
}

}  // namespace

std::string readXmlSetting(std::string_view bytes, std::string_view elementPath,
                           std::string_view attribute, std::string* parseError) {
  std::optional<XmlDocument> document = XmlDocument::parse(bytes, false, parseError);
  if (!document || !document->root()) return {};
  std::vector<std::string> levels = splitElementPath(elementPath);
  xmlNodePtr root = document->root();
  if (levels.empty() || xml::qualifiedName(root) != xml::toXml(levels[0])) return {};

  // Up to the last level this holds exactly one element, the one being followed. A path of a
  // single level skips the loop and leaves the root as the target.
  std::vector<xmlNodePtr> targets = {root};
  for (std::size_t level = 1; level < levels.size(); ++level) {
    std::vector<xmlNodePtr> named =
        xml::childElementsNamed(targets.front(), xml::toXml(levels[level]));
    if (named.empty()) return {};
    if (level + 1 < levels.size()) {
      targets = {named.front()};
    } else {
      // For Config\App\Item with three items in the first App, the items are taken third, second,
      // first; a second App is never looked into.
      targets.assign(named.rbegin(), named.rend());
    }
  }
  std::string result;
  // A flag and not a test for an empty result: if the first value is empty, the next one must
  // still be set apart, so "" and "a" give "$NEWLINE$a".
  bool first = true;
  auto append = [&](const std::string& value) {
    if (!first) result += kNewlineToken;
    result += value;
    first = false;
  };
  for (xmlNodePtr target : targets) {
    if (!attribute.empty()) {
      // An element without the attribute adds neither value nor separator, while one with an empty
      // attribute adds an empty value.
      if (xmlAttrPtr found = xml::attributeNamed(target, xml::toXml(attribute)))
        append(xml::attributeValue(found));
    } else {
      std::string text = replacedAll(xml::nodeText(target), "\n", kNewlineToken);
      append(replacedAll(std::move(text), "\r\n", kNewlineToken));
    }
  }
  return result;
}

std::vector<XPathNodeTexts> evaluateXPathQuery(std::string_view bytes, std::string_view query,
                                               std::string* parseError) {
  std::optional<XmlDocument> document = XmlDocument::parse(bytes, false, parseError);
  if (!document || !document->root()) return {};
  std::vector<std::string> expressions;
  for (std::size_t start = 0;;) {
    std::size_t plus = query.find('+', start);
    // For the last expression plus is npos, and the huge count that results is cut by substr to
    // the end of the query. An empty query therefore still yields one expression, an empty one.
    expressions.push_back(trimmed(query.substr(start, plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> context(
      xmlLibrary().xpathNewContext(document->doc()), xmlLibrary().xpathFreeContext);
  if (!context) return {};
  // Relative expressions start inside the root, so "group" finds its children, and naming the root
  // itself first would find nothing unless it has such a child.
  context->node = document->root();
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> result(
        xmlLibrary().xpathEvalExpression(BAD_CAST xml::toXml(expressions[i]).c_str(),
                                         context.get()),
        xmlLibrary().xpathFreeObject);
    // An expression that does not compile gives a null result, and one like count(group) gives a
    // number; both end the whole chain with no nodes.
    if (!result || result->type != XPATH_NODESET || xmlXPathNodeSetIsEmpty(result->nodesetval))
      return {};
    xmlNodeSetPtr nodes = result->nodesetval;
    if (i + 1 < expressions.size()) {
      // A namespace of the namespace axis is no node to go on from.
      if (nodes->nodeTab[0]->type == XML_NAMESPACE_DECL) return {};
      // The node belongs to the document, so it outlives the result object freed at the end of
      // this pass. An absolute expression such as //v ignores it and starts from the document.
      context->node = nodes->nodeTab[0];
      continue;
    }
    // Each node's text holds all below it, and its markup as much again: a
    // query of every element of a deep document would hold its text twice
    // per level. Measured before any of it is made.
    std::size_t held = 0;
    for (int n = 0; n < nodes->nodeNr && held <= kMaxXmlSelectedText; ++n)
      held += 2 * textBytesOf(nodes->nodeTab[n]);
    if (held > kMaxXmlSelectedText) {
      throw XmlLimitError("The nodes the XPath query selects hold more than " +
                          std::to_string(kMaxXmlSelectedText / (1024 * 1024)) + " MiB of text");
    }
    std::vector<XPathNodeTexts> found;
    for (int n = 0; n < nodes->nodeNr; ++n)
      found.push_back(textsOf(document->doc(), nodes->nodeTab[n]));
    return found;
  }
  return {};
}

}  // namespace setup

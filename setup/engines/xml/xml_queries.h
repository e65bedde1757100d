#pragma once
// The two reading XML statements over a file's bytes: the elements at an
// element path, and the nodes a chain of XPath expressions selects. Texts
// in the system code page. Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "setup/interpreter/xml_file_services.h"

namespace setup {

/// `ReadXmlSetting` over a file's bytes: "" when they are no document, the
/// root is named otherwise than the path's first level (case counts), or a
/// level has no such element. Below the root each level follows the first
/// element of its name in document order; at the last level every element
/// of the name is a target, the last one first. Each target gives the value
/// of `attribute` (none when it lacks it) or, for an empty `attribute`, its
/// text with each line feed as "$NEWLINE$"; the values joined by
/// "$NEWLINE$". `parseError` (may be null) receives the parser's message
/// when the bytes are no document, and is left alone otherwise.
std::string readXmlSetting(std::string_view bytes, std::string_view elementPath,
                           std::string_view attribute, std::string* parseError = nullptr);

/// `EvaluateXPathQuery` over a file's bytes: the expressions of `query`
/// (joined by "+", blanks around each trimmed) evaluated in turn, the first
/// from the root element, each next one from the first node the one before
/// selected; the nodes of the last, in the order of the evaluation. None
/// when the bytes are no document, an expression is no XPath or selects no
/// node (a number or text result selects none). `parseError` as above.
std::vector<XPathNodeTexts> evaluateXPathQuery(std::string_view bytes, std::string_view query,
                                               std::string* parseError = nullptr);

}  // namespace setup

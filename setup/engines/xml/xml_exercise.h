#pragma once
// One hostile input through the XML statements' engine: loading, the edit
// walk and saving, the element-path read and the XPath chain. Shared by the
// bounded random-input test and the libFuzzer target. Header only, for
// tests and fuzzing; not part of the library.
//
// The input: a first line of fields joined by "|" (operation, save format,
// every-match flag, keep-white-space flag, element path, value, attribute
// name, attribute value, XPath query; missing ones empty or 0), then the
// file's bytes (none: there is no file).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/engines/xml/xml_document.h"
#include "setup/engines/xml/xml_edit.h"
#include "setup/engines/xml/xml_queries.h"

namespace setup::testing {

inline std::optional<std::string> exerciseXmlEdit(const std::optional<std::string>& file,
                                                  const XmlEdit& edit,
                                                  const std::vector<std::string>& fields);

/// Returns what went wrong, or nothing. A crash or a hang is the other kind
/// of failure.
inline std::optional<std::string> exerciseXmlInput(std::string_view input) {
  std::size_t end = input.find('\n');
  std::string_view header = input.substr(0, end);
  std::optional<std::string> file;
  if (end != std::string_view::npos && end + 1 < input.size()) file.emplace(input.substr(end + 1));
  std::vector<std::string> fields;
  for (std::size_t start = 0;;) {
    std::size_t bar = header.find('|', start);
    fields.emplace_back(header.substr(start, bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  fields.resize(9);
  auto number = [](const std::string& text) {
    return text.empty() ? 0 : static_cast<int>(static_cast<unsigned char>(text[0]) % 6);
  };
  XmlEdit edit;
  edit.operation = number(fields[0]);
  edit.saveFormat = number(fields[1]) % 4;
  edit.everyMatch = !fields[2].empty() && fields[2][0] & 1;
  edit.preserveWhiteSpace = !fields[3].empty() && fields[3][0] & 1;
  edit.elementPath = fields[4];
  edit.value = fields[5];
  if (!fields[6].empty()) edit.attributes.emplace_back(fields[6], fields[7]);
  edit.newEncoding = edit.operation == 5 ? "windows-1252" : "UTF-8";

  // A document past a bound is refused with XmlLimitError, as documented.
  try {
    return exerciseXmlEdit(file, edit, fields);
  } catch (const XmlLimitError&) {
    return std::nullopt;
  }
}

inline std::optional<std::string> exerciseXmlEdit(const std::optional<std::string>& file,
                                                  const XmlEdit& edit,
                                                  const std::vector<std::string>& fields) {
  XmlEditResult result = editXmlDocument(file, edit);
  if (result.bytes) {
    bool rootRemoved =
        edit.operation == kXmlRemove && splitElementPath(edit.elementPath).size() == 1;
    if (!rootRemoved && !XmlDocument::parse(*result.bytes))
      return "an edit wrote a file that cannot be loaded again";
    readXmlSetting(*result.bytes, edit.elementPath, fields[6]);
  } else if (!file && edit.operation != kXmlUpdate && edit.operation != kXmlRemove &&
             edit.operation != kXmlRemoveAttributes && result.remark.empty()) {
    return "an add to a new file wrote nothing and said nothing";
  }
  if (file) {
    readXmlSetting(*file, edit.elementPath, fields[6]);
    evaluateXPathQuery(*file, fields[8]);
  }
  return std::nullopt;
}

}  // namespace setup::testing

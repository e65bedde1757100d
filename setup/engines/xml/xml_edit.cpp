#include "setup/engines/xml/xml_edit.h"

#include <libxml/tree.h>

#include <vector>

#include "setup/engines/xml/xml_document.h"
#include "setup/engines/xml/xml_library.h"

namespace setup {
namespace {

/// The deepest element path an edit follows: the parser reads no document
/// nested deeper than 256 elements, so an edit makes none.
constexpr std::size_t kDeepestPath = 200;

bool adds(int operation) {
  return operation != kXmlUpdate && operation != kXmlRemove && operation != kXmlRemoveAttributes;
}

std::string crLfLines(std::string text) {
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
    text.insert(at, 1, '\r');
  return text;
}

/// A text as the document keeps it: CR LF read as LF, as the parser reads
/// a file's line ends.
std::string lfLines(std::string text) {
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
  return text;
}

std::size_t attributeCount(xmlNodePtr element) {
  std::size_t count = 0;
  for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next) ++count;
  return count;
}

/// XML 1.0 holds no control character but tab, line feed and carriage
/// return (every other byte of the code page is a character it holds).
bool xmlCanHold(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

void freeNode(xmlNodePtr node) {
  xmlLibrary().unlinkNode(node);
  xmlLibrary().freeNode(node);
}

/// The walk and the changes of one edit over one document.
class Edit {
 public:
  Edit(const XmlEdit& edit, XmlDocument& document) : edit_(edit), document_(document) {
    for (const std::string& level : splitElementPath(edit.elementPath))
      levels_.push_back(xml::toXml(level));
  }

  /// False when the file is to be left as it is (remark_ says why, if
  /// anything need be said).
  bool apply() {
    if (levels_.empty()) return leave("an empty element path changes nothing");
    if (levels_.size() > kDeepestPath) return leave("the element path is too deep; nothing changed");
    bool holdable = xmlCanHold(edit_.value);
    for (const auto& [name, value] : edit_.attributes) holdable = holdable && xmlCanHold(value);
    if (!holdable) return leave("a value holds a control character XML cannot hold; nothing changed");
    xmlNodePtr root = document_.root();
    // A root of another name (in letter case too) is never replaced: the
    // path names some other file's element, and an add would put the whole
    // document away. Only a document without a root gets one.
    if (root && xml::qualifiedName(root) != levels_[0]) {
      if (!adds(edit_.operation)) return false;
      return leave("its root element is " + xml::fromXml(xml::qualifiedName(root)) + ", not " +
                   xml::fromXml(levels_[0]) + "; nothing changed");
    }
    if (!root) {
      if (!adds(edit_.operation)) return false;
      root = newElement(levels_[0]);
      if (!root) return false;
      if (xmlNodePtr old = xmlLibrary().docSetRootElement(document_.doc(), root))
        xmlLibrary().freeNode(old);
    }
    std::vector<xmlNodePtr> targets;
    if (levels_.size() == 1) {
      if (edit_.operation == kXmlRemove) {
        freeNode(root);
        return true;
      }
      targets.push_back(root);
    } else if (!walk(root, targets)) {
      return false;
    }
    for (xmlNodePtr target : targets) {
      if (!change(target)) return false;
    }
    return true;
  }

  const std::string& remark() const { return remark_; }

 private:
  bool leave(std::string why) {
    remark_ = std::move(why);
    return false;
  }

  /// A new element named `name`, or null (remarked) when that is no name.
  xmlNodePtr newElement(const std::string& name) {
    if (xmlLibrary().validateQName(BAD_CAST name.c_str(), 0) != 0) {
      leave(xml::fromXml(name) + " is no element name; nothing changed");
      return nullptr;
    }
    return xmlLibrary().newDocNode(document_.doc(), nullptr, BAD_CAST name.c_str(), nullptr);
  }

  /// `XmlNodeMatches`
  bool matches(xmlNodePtr element) const {
    if (crLfLines(xml::nodeText(element)) != edit_.value) return false;
    if (attributeCount(element) != edit_.attributes.size()) return false;
    for (const auto& [name, value] : edit_.attributes) {
      xmlAttrPtr attribute = xml::attributeNamed(element, xml::toXml(name));
      if (!attribute || xml::attributeValue(attribute) != value)
        return false;
    }
    return true;
  }

  bool walk(xmlNodePtr current, std::vector<xmlNodePtr>& targets) {
    const int operation = edit_.operation;
    for (std::size_t level = 1; level < levels_.size(); ++level) {
      const bool last = level + 1 == levels_.size();
      std::vector<xmlNodePtr> named = xml::childElementsNamed(current, levels_[level]);
      xmlNodePtr candidate = nullptr;
      for (auto child = named.rbegin(); child != named.rend(); ++child) {
        if (last && operation == kXmlRemove) {
          if (matches(*child)) {
            freeNode(*child);
            if (!edit_.everyMatch) break;
          }
          continue;
        }
        candidate = *child;
        if (last) {
          if (adds(operation)) {
            if (edit_.everyMatch && matches(*child)) return false;  // it is there already
            candidate = nullptr;
          } else {
            targets.push_back(*child);
          }
        }
        if (!edit_.everyMatch) break;
      }
      if (!candidate) {
        if (!adds(operation)) return true;  // the walk ends; the file is still written
        candidate = newElement(levels_[level]);
        if (!candidate) return false;
        xmlLibrary().addChild(current, candidate);
        if (last) targets.push_back(candidate);
      }
      current = candidate;
    }
    return true;
  }

  bool change(xmlNodePtr target) {
    const int operation = edit_.operation;
    bool removes = operation == kXmlRemove || operation == kXmlRemoveAttributes;
    if (!edit_.value.empty() && !removes) {
      xmlLibrary().nodeSetContent(target, nullptr);
      xmlLibrary().addChild(
          target, xmlLibrary().newDocText(document_.doc(),
                                          BAD_CAST xml::toXml(lfLines(edit_.value)).c_str()));
    }
    if (edit_.attributes.empty() && operation == kXmlRemoveAttributes) {
      while (target->properties) xmlLibrary().removeProp(target->properties);
    }
    for (const auto& [name, value] : edit_.attributes) {
      std::string xmlName = xml::toXml(name);
      std::string xmlValue = xml::toXml(value);
      if (xmlAttrPtr attribute = xml::attributeNamed(target, xmlName)) {
        if (removes) {
          xmlLibrary().removeProp(attribute);
        } else if (operation != kXmlAdd) {
          xmlLibrary().setNsProp(target, attribute->ns, attribute->name, BAD_CAST xmlValue.c_str());
        }
      } else if (adds(operation)) {
        if (xmlLibrary().validateQName(BAD_CAST xmlName.c_str(), 0) != 0)
          return leave(name + " is no attribute name; nothing changed");
        xmlLibrary().setProp(target, BAD_CAST xmlName.c_str(), BAD_CAST xmlValue.c_str());
      }
    }
    return true;
  }

  const XmlEdit& edit_;
  XmlDocument& document_;
  std::vector<std::string> levels_;  // UTF-8
  std::string remark_;
};

}  // namespace

XmlEditResult editXmlDocument(const std::optional<std::string>& existing, const XmlEdit& edit) {
  std::optional<XmlDocument> document;
  if (existing) {
    std::string error;
    document = XmlDocument::parse(*existing, false, &error);
    if (!document) return {std::nullopt, "cannot be loaded (" + error + "); left as it is"};
  } else {
    document = XmlDocument::create(edit.newEncoding);
  }
  Edit change(edit, *document);
  if (!change.apply()) return {std::nullopt, change.remark()};
  std::optional<std::string> bytes = document->save(edit.saveFormat);
  // A character the file's encoding lacks is written as a reference, which a
  // name cannot hold: such a file would not load again, so it is not written.
  // (A document whose root went is left without one on purpose.)
  const bool unreadable = bytes && document->root() && !XmlDocument::parse(*bytes);
  if (!bytes || unreadable)
    return {std::nullopt, "cannot be written in its encoding; left as it is"};
  bool laidOut = edit.saveFormat == kXmlFlat || edit.saveFormat == kXmlIndented;
  if (laidOut && !edit.preserveWhiteSpace) {
    if (std::optional<XmlDocument> again = XmlDocument::parse(*bytes, true)) {
      if (std::optional<std::string> relaid = again->save(edit.saveFormat)) bytes = relaid;
    }
  }
  if (existing) bytes = withOriginalDoctype(*existing, std::move(*bytes));
  return {bytes, {}};
}

}  // namespace setup

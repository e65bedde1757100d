/*
 * Turns a shell link into lines of text and back, and keeps those texts as files. Writing goes
 * from ShortcutStore::write through formatShellLink, which escapes each text value; reading goes
 * from ShortcutStore::read through parseShellLink, which hands each line to readLinkField and
 * gives up on the whole link at the first bad line. Format and parse have to change together: a
 * name, separator or escape known to one side only breaks the round trip. Nothing is cached, so a
 * read goes to the file each time.
 */
#include "setup/engines/shell/shortcut_store.h"

#include <charconv>

#include "platform/text/lines.h"
#include "platform/winpath/file_system.h"
#include "setup/system/whole_file_writer.h"

namespace setup {
namespace {

constexpr std::string_view kLinkHeader = "[ShellLink]";

// The percent sign has to be escaped too, or a literal "%0A" in a value would come back as a line
// break; it is written as "%250A".
std::string escapeLinkField(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      case ',':
        out += "%2C";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Accepts just the four codes escapeLinkField writes, in upper case. Another code such as "%0d",
// or a percent sign cut off at the end, gives nothing, so damaged text is refused and not half
// read.
std::optional<std::string> unescapeLinkField(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    std::string_view code = value.substr(i + 1, 2);
    if (code == "25") {
      out += '%';
    } else if (code == "0D") {
      out += '\r';
    } else if (code == "0A") {
      out += '\n';
    } else if (code == "2C") {
      out += ',';
    } else {
      return std::nullopt;
    }
    // Skips the two code characters; the loop's own step skips the percent sign.
    i += 2;
  }
  return out;
}

// The whole text must be a number in the range of T: "", "5x", " 5" and, for a 16-bit field,
// "70000" are refused. With "5x" `out` already holds 5, so callers must drop the link on false.
template <typename T>
bool linkNumber(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

/// "a,b,c,d" into at most `count` parts, the last taking the rest.
std::vector<std::string_view> splitLinkParts(std::string_view text, std::size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) break;
    parts.push_back(text.substr(0, comma));
    text.remove_prefix(comma + 1);
  }
  parts.push_back(text);
  return parts;
}

// Splits before unescaping, so that a comma written as "%2C" inside a part is not taken for a
// separator. Appends without looking for the same key, so duplicates in a file are kept and
// ShellLink::property finds the first.
bool readLinkProperty(std::string_view text, ShellLink& link) {
  std::vector<std::string_view> parts = splitLinkParts(text, 4);
  if (parts.size() != 4) return false;
  ShellProperty p;
  // Written escaped like the value: read back the same way.
  std::optional<std::string> formatId = unescapeLinkField(parts[0]);
  std::optional<std::string> value = unescapeLinkField(parts[3]);
  if (!formatId || !linkNumber(parts[1], p.id) || !linkNumber(parts[2], p.type) || !value)
    return false;
  p.formatId = *formatId;
  p.value = *value;
  link.properties.push_back(std::move(p));
  return true;
}

// False makes parseShellLink refuse the link. The escapes are checked before the name, so even a
// field with an unknown name must be well escaped. When a plain field is repeated, the last one
// wins.
bool readLinkField(std::string_view name, std::string_view raw, ShellLink& link) {
  if (name == "Property") return readLinkProperty(raw, link);
  std::optional<std::string> value = unescapeLinkField(raw);
  if (!value) return false;
  if (name == "Target") {
    link.target = *value;
  } else if (name == "Arguments") {
    link.arguments = *value;
  } else if (name == "WorkingDirectory") {
    link.workingDirectory = *value;
  } else if (name == "Description") {
    link.description = *value;
  } else if (name == "IconLocation") {
    link.iconLocation = *value;
  } else if (name == "IconIndex") {
    return linkNumber(*value, link.iconIndex);
  } else if (name == "ShowCommand") {
    return linkNumber(*value, link.showCommand);
  } else if (name == "Hotkey") {
    return linkNumber(*value, link.hotkey);
  } else if (name == "DataFlags") {
    return linkNumber(*value, link.dataFlags);
  }
  // A field of a later version is skipped.
  return true;
}

}  // namespace

// The pointer goes into `properties`, so adding a property may leave it dangling. The format id is
// compared exactly, letter case included.
const ShellProperty* ShellLink::property(std::string_view formatId, std::uint32_t id) const {
  for (const ShellProperty& p : properties) {
    if (p.formatId == formatId && p.id == id) return &p;
  }
  return nullptr;
}

// Replacing keeps the property's place in the list, which matters because links compare equal only
// with their properties in the same order.
void ShellLink::setProperty(ShellProperty property) {
  for (ShellProperty& p : properties) {
    if (p.formatId == property.formatId && p.id == property.id) {
      p = std::move(property);
      return;
    }
  }
  properties.push_back(std::move(property));
}

std::string formatShellLink(const ShellLink& link) {
  std::string out = std::string(kLinkHeader) + "\r\n";
  auto field = [&](std::string_view name, std::string_view value) {
    out += std::string(name) + "=" + escapeLinkField(value) + "\r\n";
  };
  field("Target", link.target);
  field("Arguments", link.arguments);
  field("WorkingDirectory", link.workingDirectory);
  field("Description", link.description);
  field("IconLocation", link.iconLocation);
  field("IconIndex", std::to_string(link.iconIndex));
  field("ShowCommand", std::to_string(link.showCommand));
  field("Hotkey", std::to_string(link.hotkey));
  field("DataFlags", std::to_string(link.dataFlags));
  // Built by hand and not with `field`, which would escape the separating commas as well.
  for (const ShellProperty& p : link.properties) {
    out += "Property=" + escapeLinkField(p.formatId) + "," + std::to_string(p.id) + "," +
           std::to_string(p.type) + "," + escapeLinkField(p.value) + "\r\n";
  }
  return out;
}

std::optional<ShellLink> parseShellLink(std::string_view text) {
  std::vector<std::string> lines = platform::text::splitLines(text);
  if (lines.empty() || lines.front() != kLinkHeader) return std::nullopt;
  ShellLink link;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    // The first "=" ends the name, which is why values may contain "=" unescaped: "Arguments=x=y"
    // gives "x=y".
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    if (!readLinkField(std::string_view(line).substr(0, eq), std::string_view(line).substr(eq + 1),
                       link))
      return std::nullopt;
  }
  return link;
}

std::optional<ShellLink> ShortcutStore::read(std::string_view path) {
  std::optional<std::string> text = files_.readFile(path);
  if (!text) return std::nullopt;
  return parseShellLink(*text);
}

void ShortcutStore::write(std::string_view path, const ShellLink& link) {
  writeWholeFile(files_, path, formatShellLink(link));
}

void ShortcutStore::move(std::string_view from, std::string_view to) {
  files_.moveFile(from, to);
}

}  // namespace setup

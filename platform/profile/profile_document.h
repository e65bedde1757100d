#pragma once
// The text of one private-profile (INI) file and the Windows rules for finding
// and changing its sections and keys. No file access here: private_profile.h
// adds the files and the callers' buffers.
//
// How a line reads (blanks are space, tab, VT, FF and the old end-of-file
// mark Ctrl-Z; a UTF-8 byte-order mark before the first line is skipped):
// - "[name]": a section header. Blanks around the line and inside the
//   brackets are ignored; text after the first "]" too. "[" without "]" is
//   not a header.
// - first non-blank byte ";": a comment.
// - "name = value" inside a section: a key. Blanks around the name and the
//   value are ignored; the value runs to the end of the line, ";" included.
// - anything else (blank lines, lines without "=", lines before the first
//   header): never read, always kept.
//
// Finding: names compare ignoring case by the code page's table, and blanks
// around an asked-for name are ignored. Only the first section of a name is
// searched, and in it the first key of a name counts: later duplicates are
// never read (nor changed, except by the deletions below).
//
// Changing: only the lines concerned change; every other byte of the text
// stays as it was. Lines added end with CR LF.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::profile {

/// An INI text with lookups and in-place edits.
class ProfileDocument {
 public:
  explicit ProfileDocument(std::string text = {});

  const std::string& text() const { return text_; }

  /// The value of `key` in `section` as a profile read returns it: blanks
  /// around it removed, then one pair of enclosing quotes (two double or two
  /// single quotes) removed. Nothing when the section or the key is missing;
  /// "" for "key=".
  std::optional<std::string> value(std::string_view section, std::string_view key) const;

  bool hasSection(std::string_view section) const;

  /// Every section header's name in file order, duplicates included; a "[]"
  /// header is left out.
  std::vector<std::string> sectionNames() const;

  /// The key names of the first section `section`, in file order, as spelt
  /// in the file, duplicates included; "=value" lines are left out. Empty
  /// when the section is missing.
  std::vector<std::string> keyNames(std::string_view section) const;

  /// Sets `key` of `section` to `value`, written as given. An existing key
  /// line becomes "<name as spelt in the file>=<value>" (its line end kept)
  /// unless it already holds that value; a new key goes after the section's
  /// last key line (after its header when it has none); a new section goes
  /// at the end of the text as "[section]" and "key=value", on a new line.
  /// True when the text changed.
  bool setValue(std::string_view section, std::string_view key, std::string_view value);

  /// Removes the lines of `key` in the first section `section` (every
  /// duplicate there, so a later read no longer finds one). True when the
  /// text changed.
  bool removeKey(std::string_view section, std::string_view key);

  /// Removes every section `section`: its header and all lines up to the
  /// next header, comments and blank lines included. True when the text
  /// changed.
  bool removeSection(std::string_view section);

 private:
  enum class Kind { other, header, comment, key };
  struct Line {
    Kind kind = Kind::other;
    std::size_t begin = 0;  // first byte of the line
    std::size_t end = 0;    // first byte of the line end (or of the text's end)
    std::size_t next = 0;   // first byte of the next line
    std::string name;       // section or key name, blanks removed
    std::string value;      // key value, blanks removed, quotes kept
  };
  /// A section: its header line and one past its last line, as line indexes.
  struct Section {
    std::size_t header = 0;
    std::size_t end = 0;
  };

  void parse();
  std::optional<std::size_t> firstSection(std::string_view name) const;
  std::optional<std::size_t> firstKey(const Section& section, std::string_view name) const;
  void replace(std::size_t from, std::size_t to, std::string_view bytes);

  std::string text_;
  std::vector<Line> lines_;
  std::vector<Section> sections_;
};

}  // namespace platform::profile

#pragma once
// The component table: the installable features of the running setup over
// the lists of ScriptEngineGlobals (names, states, descriptions, deleted,
// hidden, locked; the sizes in script.componentSizes), and the disk space
// figures the pages show. Names are compared ignoring case everywhere; a
// name is a path whose parts are joined by "\" (the text before the last
// "\" or ":" names the parent).
//
// Two truth rules: a component is selected when its state reads true
// (TextToBool: "TRUE" in any case, or "-1") and it is not deleted; the
// feature tree and the check list show a check mark only for a state that
// is exactly "TRUE" (component_views.h in the wizard).
//
// Nothing here reports an error, except a size line that is no decimal
// 64-bit integer (ConversionError). Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

class FileHelpers;
class RuntimeMessages;
class TextList;
struct InstanceIdentity;
struct ScriptEngineGlobals;

/// The component every fresh install defines first; never shown.
inline constexpr std::string_view kPredefinedComponent = "KOLV-PREDEF-COMPONENT";

/// `FormatByteSize`: "1,023 bytes", "1,024 KB", "5,120 MB", "-5 bytes" (the
/// units are runtime messages 6, 7 and 8). Below 1,048,576 bytes (every
/// negative count too) in bytes, below 1,073,741,824 in KB, else in MB,
/// each divided without rounding; thousands separated by ",".
std::string FormatByteSize(std::int64_t bytes, const RuntimeMessages& messages);

/// The parent of a component name: the text before its last "\" or ":",
/// one trailing "\" removed; "" for a name without either.
std::string ComponentParent(std::string_view name);

class ComponentTable {
 public:
  /// Everything must outlive the table. The installed size is the
  /// identity's (set by Bootstrap in a maintenance run).
  ComponentTable(ScriptEngineGlobals& globals, const InstanceIdentity& identity,
                 FileHelpers& fileHelpers, const RuntimeMessages& messages);

  /// `IndexOfComponent`: the first name equal to `name`, or -1.
  int IndexOfComponent(std::string_view name) const;
  bool ComponentExists(std::string_view name) const { return IndexOfComponent(name) >= 0; }
  bool IsComponentDeleted(std::string_view name) const;
  bool IsComponentHidden(std::string_view name) const;
  bool IsComponentLocked(std::string_view name) const;
  /// The name or one of its parents is hidden (locked).
  bool IsComponentHiddenInTree(std::string_view name) const;
  bool IsComponentLockedInTree(std::string_view name) const;

  /// `DefineComponent`: a new name is appended with its state; a defined
  /// one leaves the deleted list and gets the description, and takes the
  /// state only when its state line is empty. Either way the name gets a
  /// size pair (name, "0") unless the sizes already hold a line equal to it.
  void DefineComponent(std::string_view name, std::string_view description, bool selected);
  /// "TRUE" or "FALSE" into a defined component's state; an unknown name is
  /// ignored.
  void SetComponentState(std::string_view name, bool selected);
  void SetComponentStateByIndex(int index, bool selected);
  /// Defined, not deleted, and its state reads true.
  bool GetComponentState(std::string_view name) const;
  /// `ClearComponents`: every list but the sizes is emptied.
  void ClearComponents();

  /// The size on the line after the first sizes line equal to `name`; 0
  /// when there is none.
  std::int64_t GetComponentSize(std::string_view name) const;
  /// The sizes of the selected components summed (not less the installed
  /// size).
  std::int64_t SelectedSize() const;
  /// SelectedSize less the installed size.
  std::int64_t GetSpaceRequired() const;
  /// Bytes free to the user on the drive of TARGETDIR; every bit set when
  /// TARGETDIR is empty.
  std::uint64_t GetSpaceAvailable() const;
  /// GetSpaceAvailable less GetSpaceRequired, wrapping as 64-bit numbers do.
  std::int64_t GetSpaceRemaining() const;

  std::string FormatComponentSize(std::string_view name) const;
  /// `GetComponentInfo`: the description of the named component; "" when
  /// no component has the name or its index lies beyond the descriptions.
  std::string GetComponentInfo(std::string_view name) const;
  std::string FormatSpaceRequired() const;
  std::string FormatSpaceAvailable() const;
  std::string FormatSpaceRemaining() const;

  ScriptEngineGlobals& globals() const { return globals_; }

 private:
  /// The state line of component `index` ("" past the end).
  std::string stateAt(std::size_t index) const;

  ScriptEngineGlobals& globals_;
  const InstanceIdentity& identity_;
  FileHelpers& fileHelpers_;
  const RuntimeMessages& messages_;
};

/// Sets line `index` of the list, padding it with empty lines up to there.
void setPaddedLine(TextList& list, std::size_t index, std::string line);

}  // namespace setup

/*
 * Works on parallel lists in the shared globals: line i of the names, states and descriptions
 * belongs to component i, while the deleted, hidden and locked lists hold names and the sizes hold
 * name and number pairs. Calls by name look up the index first and then use it on the other lists,
 * which may be shorter than the names. The space figures build on one another, from a single size
 * to the selected sum, the space required and the space remaining, and the Format methods turn
 * them into text.
 */
#include "setup/engines/cache/component_table.h"

#include <limits>

#include "setup/interpreter/instance_identity.h"
#include "setup/script/component_sizes.h"
#include "setup/script/engine_globals.h"
#include "setup/system/file_helpers.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

constexpr int kBytesMessage = 6;
constexpr int kKilobytesMessage = 7;
constexpr int kMegabytesMessage = 8;
constexpr std::int64_t kMegabyte = 1048576;
constexpr std::int64_t kGigabyte = 1073741824;

/// The decimal digits of `n` with "," between groups of three.
std::string groupedDigits(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in when the digits still to come, this one included, are a multiple of three.
    // For 1234567 that is at i = 1 (6 left) and i = 4 (3 left), giving "1,234,567". The test on i
    // keeps 123456 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

bool listed(const TextList& list, std::string_view name) {
  return list.firstIndexOf(name).has_value();
}

/// Tests the name, then its parent, then the parent's parent...
template <typename Test>
bool inTree(std::string_view name, Test test) {
  std::string level(name);
  while (!level.empty()) {
    if (test(level)) return true;
    std::string parent = ComponentParent(level);
    // A name ending in ":" is its own parent: "C:Help" leads to "C:", whose parent is "C:" again.
    // Without this stop the loop would never end.
    if (parent == level) break;
    level = std::move(parent);
  }
  return false;
}

}  // namespace

std::string FormatByteSize(std::int64_t bytes, const RuntimeMessages& messages) {
  int unit = kBytesMessage;
  std::int64_t shown = bytes;
  // The larger limit is tested first because such a count would pass the smaller one too. Negative
  // counts pass neither and stay in bytes.
  if (bytes >= kGigabyte) {
    unit = kMegabytesMessage;
    shown = bytes / kMegabyte;
  } else if (bytes >= kMegabyte) {
    unit = kKilobytesMessage;
    shown = bytes / 1024;
  }
  // The lowest number has no positive counterpart; its magnitude is taken
  // unsigned.
  std::uint64_t magnitude = shown < 0 ? 0 - static_cast<std::uint64_t>(shown)
                                      : static_cast<std::uint64_t>(shown);
  return (shown < 0 ? "-" : "") + groupedDigits(magnitude) + " " + messages.text(unit);
}

std::string ComponentParent(std::string_view name) {
  std::size_t cut = name.find_last_of("\\:");
  if (cut == std::string_view::npos) return {};
  // The cut keeps the separator itself, and only a backslash is then removed: "A\B" gives "A", but
  // "A:B" gives "A:".
  std::string parent(name.substr(0, cut + 1));
  return RemoveBackslash(parent);
}

void setPaddedLine(TextList& list, std::size_t index, std::string line) {
  while (list.size() <= index) list.add("");
  list.set(index, std::move(line));
}

ComponentTable::ComponentTable(ScriptEngineGlobals& globals, const InstanceIdentity& identity,
                               FileHelpers& fileHelpers, const RuntimeMessages& messages)
    : globals_(globals), identity_(identity), fileHelpers_(fileHelpers), messages_(messages) {}

// When a name is listed twice, as after loading a state file twice, calls by name reach only its
// first line.
int ComponentTable::IndexOfComponent(std::string_view name) const {
  std::optional<std::size_t> found = globals_.componentNames.firstIndexOf(name);
  return found ? static_cast<int>(*found) : -1;
}

bool ComponentTable::IsComponentDeleted(std::string_view name) const {
  return listed(globals_.deletedComponents, name);
}

bool ComponentTable::IsComponentHidden(std::string_view name) const {
  return listed(globals_.hiddenComponents, name);
}

bool ComponentTable::IsComponentLocked(std::string_view name) const {
  return listed(globals_.lockedComponents, name);
}

bool ComponentTable::IsComponentHiddenInTree(std::string_view name) const {
  return inTree(name, [this](std::string_view level) { return IsComponentHidden(level); });
}

bool ComponentTable::IsComponentLockedInTree(std::string_view name) const {
  return inTree(name, [this](std::string_view level) { return IsComponentLocked(level); });
}

void ComponentTable::DefineComponent(std::string_view name, std::string_view description,
                                     bool selected) {
  TextList& sizes = globals_.script.componentSizes;
  auto addSizeUnlessListed = [&] {
    // A size that is already there wins over "0"; it may have been listed before the component was
    // defined.
    if (componentSizeNameLine(sizes, name)) return;
    sizes.add(std::string(name));
    sizes.add("0");
  };
  int index = IndexOfComponent(name);
  if (index >= 0) {
    auto at = static_cast<std::size_t>(index);
    if (std::optional<std::size_t> deleted = globals_.deletedComponents.firstIndexOf(name))
      globals_.deletedComponents.erase(*deleted);
    addSizeUnlessListed();
    setPaddedLine(globals_.componentDescriptions, at, std::string(description));
    // A state that is already set outlives the script's default: a component loaded as "FALSE" and
    // then defined with `selected` true stays "FALSE".
    if (stateAt(at).empty()) setPaddedLine(globals_.componentStates, at, BoolToText(selected));
    return;
  }
  // Must be taken before the name is added, so that it is the index of the new name. The state
  // line is then set at this index rather than appended, as the states may have more or fewer
  // lines than the names.
  std::size_t at = globals_.componentNames.size();
  globals_.componentNames.add(std::string(name));
  setPaddedLine(globals_.componentDescriptions, at, std::string(description));
  addSizeUnlessListed();
  setPaddedLine(globals_.componentStates, at, BoolToText(selected));
}

void ComponentTable::SetComponentState(std::string_view name, bool selected) {
  int index = IndexOfComponent(name);
  if (index >= 0) SetComponentStateByIndex(index, selected);
}

// Only negative indexes are ignored. One past the end of the states lengthens that list.
void ComponentTable::SetComponentStateByIndex(int index, bool selected) {
  if (index < 0) return;
  setPaddedLine(globals_.componentStates, static_cast<std::size_t>(index), BoolToText(selected));
}

bool ComponentTable::GetComponentState(std::string_view name) const {
  int index = IndexOfComponent(name);
  return index >= 0 && !IsComponentDeleted(name) &&
         TextToBool(stateAt(static_cast<std::size_t>(index)));
}

// Since the sizes stay, a component defined again afterwards finds its earlier size instead of
// getting "0".
void ComponentTable::ClearComponents() {
  globals_.componentNames.clear();
  globals_.componentStates.clear();
  globals_.componentDescriptions.clear();
  globals_.deletedComponents.clear();
  globals_.hiddenComponents.clear();
  globals_.lockedComponents.clear();
}

std::int64_t ComponentTable::GetComponentSize(std::string_view name) const {
  const TextList& sizes = globals_.script.componentSizes;
  std::optional<std::size_t> found = componentSizeNameLine(sizes, name);
  if (!found) return 0;
  std::string line = sizes.lineOr(static_cast<long long>(*found) + 1);
  std::optional<std::int64_t> size = parseInteger64(line);
  if (!size) throw ConversionError(line);
  return *size;
}

std::int64_t ComponentTable::SelectedSize() const {
  std::int64_t sum = 0;
  const TextList& names = globals_.componentNames;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Goes line by line, not by name, so a selected component that is listed twice adds its size
    // twice.
    if (!TextToBool(stateAt(i)) || IsComponentDeleted(names.at(i))) continue;
    sum = addSizes(sum, GetComponentSize(names.at(i)));
  }
  return sum;
}

// Negative when the installed components are larger than the selection: 300 selected and 500
// installed give -200.
std::int64_t ComponentTable::GetSpaceRequired() const {
  return subtractSizes(SelectedSize(), static_cast<std::int64_t>(identity_.installedSize));
}

std::uint64_t ComponentTable::GetSpaceAvailable() const {
  std::string target = globals_.variables.GetVariable("TARGETDIR");
  if (target.empty()) return std::numeric_limits<std::uint64_t>::max();
  return fileHelpers_.GetDriveFreeSpace(target);
}

std::int64_t ComponentTable::GetSpaceRemaining() const {
  // Subtracting unsigned numbers may wrap, and the cast turns the result into a signed one: 100
  // free and 300 required give -200. A negative requirement adds to the free space, so 100 free
  // and -200 required give 300.
  return static_cast<std::int64_t>(GetSpaceAvailable() -
                                   static_cast<std::uint64_t>(GetSpaceRequired()));
}

std::string ComponentTable::FormatComponentSize(std::string_view name) const {
  return FormatByteSize(GetComponentSize(name), messages_);
}

std::string ComponentTable::GetComponentInfo(std::string_view name) const {
  int index = IndexOfComponent(name);
  // A state file brings names but no descriptions, so the index of a loaded component can lie past
  // the end of that list.
  if (index < 0 || static_cast<std::size_t>(index) >= globals_.componentDescriptions.size()) return {};
  return globals_.componentDescriptions.at(static_cast<std::size_t>(index));
}

std::string ComponentTable::FormatSpaceRequired() const {
  return FormatByteSize(GetSpaceRequired(), messages_);
}

std::string ComponentTable::FormatSpaceAvailable() const {
  return FormatByteSize(static_cast<std::int64_t>(GetSpaceAvailable()), messages_);
}

std::string ComponentTable::FormatSpaceRemaining() const {
  return FormatByteSize(GetSpaceRemaining(), messages_);
}

// The empty text for a missing line reads as not selected, and it lets DefineComponent fill in the
// state.
std::string ComponentTable::stateAt(std::size_t index) const {
  return globals_.componentStates.lineOr(static_cast<long long>(index));
}

}  // namespace setup

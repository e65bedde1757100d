#pragma once
// How the undo entries of a done run join the product's undo log. A repair
// or a second install changes again what the first one changed: its entries
// name the same targets. The log keeps one entry per target, the first
// one, which holds what stood there before the product came; it takes the
// later run's written state (what an uninstall expects to find there) and
// the later run's own kept copy of the product's earlier file goes. So a
// repair never grows the log, and an uninstall still gives back what was
// there before the first install.
//
// The items of the entries that give back what a change replaced (old logs
// hold the first items alone and still read):
//   "Delete File": file, kept copy ("" when the run made the file),
//     written size and last-write time ("" when the run deleted the file),
//     the file's former place when the run moved it there ("" otherwise)
//   "Restore Registry": root code, key, value name, old type, old data,
//     written type, written data (data as hexadecimal digits)
//   "Delete Environment" (inside its one item): root code, key, name, added
//     text, type, whole flag, then whether the value existed, its old type,
//     its old text, the written text, whether the run removed the value
//     ("TRUE"; the written text is then ""), and the key levels the write
//     made, deepest first
//   "Remove INI Entry" (inside its one item): file, section, key, added
//     value, then whether the key existed, its old value, whether the file
//     existed, the written value

#include <string>
#include <string_view>
#include <vector>

#include "setup/engines/undo/native_undo_log.h"

namespace setup {

/// The thing an entry takes back, as one text ("" for an entry that names
/// none): equal for two entries of the same target.
std::string undoEntryTarget(std::string_view inverse, std::string_view dataLine,
                            std::string_view bitness);

/// Joins `run` to `product` (see above); the kept copies that are no
/// longer needed are added to `unusedKept`.
void mergeUndoEntries(NativeLogSet& product, const NativeLogSet& run,
                      std::vector<std::string>& unusedKept);

/// The kept copy an entry names ("" for none).
std::string keptCopyOf(std::string_view inverse, std::string_view dataLine);

}  // namespace setup

/*
 * Joins the undo entries of one run to the entries a product already has. Each entry is reduced to
 * a target text built from its identifying items, and a map from target to position finds the
 * product's entry for the same thing. A run entry with a new target is appended; one with a known
 * target only hands over the state its change left, and its own kept copy is reported to the
 * caller for deletion.
 */
#include "setup/engines/undo/native_entry_merge.h"

#include <unordered_map>

#include "platform/text/casefold.h"
#include "setup/variables/comma_text.h"

namespace setup {
namespace {

// A position past the end reads as empty text, so that entries with fewer items can still be
// compared.
std::string itemOfMerge(const std::vector<std::string>& items, std::size_t at) {
  return at < items.size() ? items[at] : std::string();
}

/// The items of an entry whose data is one comma text kept as one item.
std::vector<std::string> innerItemsMerge(std::string_view dataLine) {
  return UnwrapEntryItems(dataLine);
}

// These inverses carry their whole comma text quoted once more as a single item. Reading must
// unwrap it and writing must wrap it again, so both directions ask this one list.
bool isWrappedMerge(std::string_view inverse) {
  return inverse == "Delete Environment" || inverse == "Remove INI Entry" ||
         inverse == "Delete ODBC Driver" || inverse == "Remove ODBC DSN";
}

std::vector<std::string> itemsOfMerge(std::string_view inverse, std::string_view dataLine) {
  return isWrappedMerge(inverse) ? innerItemsMerge(dataLine) : fromCommaText(dataLine);
}

std::string dataOfMerge(std::string_view inverse, const std::vector<std::string>& items) {
  return isWrappedMerge(inverse) ? toCommaText({toCommaText(items)}) : toCommaText(items);
}

/// The family of an inverse name: entries of one family and one target take
/// back the same thing.
std::string familyOfMerge(std::string_view inverse) {
  if (inverse == "Delete Registry" || inverse == "Restore Registry") return "registry";
  if (inverse == "Unshare File" || inverse == "Unshare Self Registering File") return "share";
  return std::string(inverse);
}

}  // namespace

std::string undoEntryTarget(std::string_view inverse, std::string_view dataLine,
                            std::string_view bitness) {
  std::vector<std::string> items = itemsOfMerge(inverse, dataLine);
  std::string family = familyOfMerge(inverse);
  std::string target;
  if (family == "registry" || inverse == "Delete Environment") {
    // The bitness keeps equal keys of different registry views apart. Items 2, Soft\App and Path
    // with bitness x64 end as registry|2\SOFT\APP\PATH|X64.
    target = itemOfMerge(items, 0) + "\\" + itemOfMerge(items, 1) + "\\" + itemOfMerge(items, 2) +
             "|" + std::string(bitness);
  } else if (inverse == "Remove INI Entry") {
    target = itemOfMerge(items, 0) + "|" + itemOfMerge(items, 1) + "|" + itemOfMerge(items, 2);
  } else if (inverse == "Remove ODBC DSN") {
    target = itemOfMerge(items, 0) + "|" + itemOfMerge(items, 2);
  } else {
    target = itemOfMerge(items, 0);
  }
  // An empty result tells mergeUndoEntries not to match the entry with another one; it is then
  // appended as it stands.
  if (target.empty() || target == "|") return {};
  return family + "|" + platform::text::upper(target);
}

std::string keptCopyOf(std::string_view inverse, std::string_view dataLine) {
  if (inverse != "Delete File") return {};
  return itemOfMerge(fromCommaText(dataLine), 1);
}

void mergeUndoEntries(NativeLogSet& product, const NativeLogSet& run,
                      std::vector<std::string>& unusedKept) {
  std::unordered_map<std::string, std::size_t> byTarget;
  for (std::size_t i = 0; i < product.size(); ++i) {
    std::string target = undoEntryTarget(product.elements[i], product.data[i], product.bitness[i]);
    // emplace leaves an existing key alone, so of two product entries with one target the earlier
    // position is found.
    if (!target.empty()) byTarget.emplace(std::move(target), i);
  }
  for (std::size_t r = 0; r < run.size(); ++r) {
    const std::string& inverse = run.elements[r];
    std::string target = undoEntryTarget(inverse, run.data[r], run.bitness[r]);
    auto found = target.empty() ? byTarget.end() : byTarget.find(target);
    if (found == byTarget.end()) {
      // The size before the push_backs is the index the new entry gets. A later entry of this same
      // run with the same target then merges into it.
      if (!target.empty()) byTarget.emplace(std::move(target), product.size());
      product.elements.push_back(inverse);
      product.data.push_back(run.data[r]);
      product.weights.push_back(run.weights[r]);
      product.bitness.push_back(run.bitness[r]);
      continue;
    }
    // The product's entry stays; the later state it expects comes along.
    std::size_t p = found->second;
    if (std::string kept = keptCopyOf(inverse, run.data[r]); !kept.empty())
      unusedKept.push_back(kept);
    const std::string& held = product.elements[p];
    std::vector<std::string> old = itemsOfMerge(held, product.data[p]);
    std::vector<std::string> later = itemsOfMerge(inverse, run.data[r]);
    // The resize pads an old entry that has no written size and time yet. Held f,k and later
    // f,k2,10,t give f,k,10,t and an empty fifth item: the held copy k stays.
    if (held == "Delete File" && !itemOfMerge(old, 1).empty() && later.size() >= 4) {
      old.resize(5);
      old[2] = later[2];
      old[3] = later[3];
    } else if (held == "Restore Registry" && old.size() >= 7) {
      // A later "Delete Registry" shares the family but has no written type or data to hand over,
      // so the held items then stay as they are.
      if (inverse == "Restore Registry" && later.size() >= 7) {
        old[5] = later[5];
        old[6] = later[6];
      }
    } else if (held == "Delete Environment" && old.size() >= 10 && later.size() >= 10) {
      // What the later run left: its value, or none where it removed it.
      if (old.size() < 11) old.resize(11);
      old[9] = later[9];
      old[10] = itemOfMerge(later, 10);
    } else if (held == "Remove INI Entry" && old.size() >= 8 && later.size() >= 8) {
      old[7] = later[7];
    } else {
      continue;
    }
    product.data[p] = dataOfMerge(held, old);
  }
}

}  // namespace setup

/*
 * Keeps (library, entry) pairs in a plain vector and answers by linear search whether a pair is
 * listed. Adding goes through the same search first, and removal uses the same comparison.
 */
#include "setup/engines/optional_libraries.h"

#include <algorithm>

#include "platform/text/casefold.h"

namespace setup {

OptionalLibraries::OptionalLibraries()
    : rows_{{std::string(kOdbcInstaller), std::string(kSqlConfigDataSource)},
            {std::string(kAdvapi), std::string(kCreateProcessWithLogon)},
            {std::string(kAdvapi), std::string(kCreateProcessWithToken)},
            {std::string(kAdvapi), std::string(kDuplicateTokenEx)}} {}

bool OptionalLibraries::has(std::string_view library, std::string_view entry) const {
  using platform::text::equalsNoCaseAscii;
  return std::any_of(rows_.begin(), rows_.end(), [&](const LibraryEntry& row) {
    return equalsNoCaseAscii(row.library, library) && equalsNoCaseAscii(row.entry, entry);
  });
}

void OptionalLibraries::add(std::string_view library, std::string_view entry) {
  // A pair that differs only in case counts as present, so no second row is made.
  if (!has(library, entry)) rows_.push_back({std::string(library), std::string(entry)});
}

void OptionalLibraries::remove(std::string_view library, std::string_view entry) {
  using platform::text::equalsNoCaseAscii;
  // Erases each matching row, so duplicates passed to the row-taking constructor go as well; no
  // match changes nothing.
  std::erase_if(rows_, [&](const LibraryEntry& row) {
    return equalsNoCaseAscii(row.library, library) && equalsNoCaseAscii(row.entry, entry);
  });
}

}  // namespace setup

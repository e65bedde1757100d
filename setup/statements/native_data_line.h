#pragma once
// The data line of a statement handed to the native engine
// (`SerializeNativeParams`): everything the action needs, taken from the
// statement when it runs (variables expanded then, also for an action that
// waits for "Apply Changes"), as one comma text. The native value list the
// statement prepared comes first for the kinds that use one; the kind's own
// fields follow in a fixed order. Main thread.

#include <string>
#include <vector>

namespace setup {

class Statement;

/// `SerializeNativeParams` of `statement` (its name is the kind) with its
/// native value list `prepared`. "" for a statement that is no native
/// action.
std::string SerializeNativeParams(const Statement& statement,
                                  const std::vector<std::string>& prepared);

}  // namespace setup

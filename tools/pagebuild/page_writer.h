#pragma once
// Writes page files: a component tree (setup/wizard/pages/page_stream.h) as the
// binary component stream and as the form resource around it, the format
// that setup's page loader reads. Integers are written in the width their
// value type names; a value that does not fit it, a short string longer than
// 255 bytes or an empty class name raises std::invalid_argument.

#include <string>
#include <string_view>

#include "setup/wizard/pages/page_stream.h"

namespace tools::pagebuild {

/// "TPF0" and the root component.
std::string writeComponentStream(const setup::wizard::StreamComponent& root);

/// The resource header (0xFF, type 10, the name upper-cased with its zero,
/// flags 0x1030, the stream's size) and the stream. An empty name takes the
/// root's class name.
std::string writePageFile(const setup::wizard::StreamComponent& root,
                          std::string_view resourceName = {});

}  // namespace tools::pagebuild

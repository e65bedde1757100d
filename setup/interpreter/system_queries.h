#pragma once
// What the statements ask of the machine's system-information queries (the
// long and short forms of a path ...). setup/engines implements it; tests
// use a fake. Main thread only.

#include <string>
#include <string_view>

namespace setup {

class SystemQueries {
 public:
  virtual ~SystemQueries() = default;

  /// `GetLongPathText`: the path with every component in its long form, as
  /// stored on disk; "" when the path names nothing.
  virtual std::string GetLongPathText(std::string_view path) = 0;
  /// `GetShortPathText`: the short (8.3) form of the path (260-byte
  /// buffer); "" when it cannot be had.
  virtual std::string GetShortPathText(std::string_view path) = 0;
};

}  // namespace setup

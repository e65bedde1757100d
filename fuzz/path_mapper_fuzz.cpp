// The path mapper: any Windows path under an empty machine root maps to a
// host path inside the root, or is refused as an invalid name.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_util.h"
#include "platform/winpath/path_mapper.h"
#include "platform/winpath/win_error.h"
#include "platform/winpath/win_path.h"

namespace {

const std::string& root() {
  static const std::string made = [] {
    char folder[] = "/tmp/kevarun_fuzz_root_XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    return std::string(folder);
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::winpath::PathMapper mapper(root());
  const std::string_view path = fuzz::bytesOf(data, size);
  for (bool lexical : {true, false}) {
    try {
      const std::string host = lexical ? mapper.toHostLexical(path) : mapper.toHost(path);
      // Nothing maps outside the machine root, except a host path (also
      // after the long-path prefix "\\?\").
      std::string_view rest = path;
      if (rest.substr(0, 4) == "\\\\?\\" || rest.substr(0, 4) == "\\\\.\\") rest.remove_prefix(4);
      fuzz::check(host.rfind(root(), 0) == 0 || (!rest.empty() && (rest[0] == '/')));
    } catch (const platform::winpath::FileError&) {
      // A relative path or a name Windows forbids.
    }
  }
  return 0;
}

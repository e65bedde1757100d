// libFuzzer target (clang only): the XML statements' engine over arbitrary
// inputs: loading, the edit walk and saving, the element-path read and the
// XPath chain (setup/engines/xml/xml_exercise.h gives the input's layout).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "setup/engines/xml/xml_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto violation = setup::testing::exerciseXmlInput(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (violation) {
    std::fprintf(stderr, "%s\n", violation->c_str());
    std::abort();
  }
  return 0;
}

#pragma once
// What the fuzz targets share: the input as bytes, and a trace sink that
// throws the lines away. A target lets through only the errors its parser is
// documented to raise; anything else reaching libFuzzer is a finding.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kevarun/basic/error_trap.h"

namespace fuzz {

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline const kevarun::TraceSink& nullSink() {
  static const kevarun::TraceSink sink = [](const std::string&) {};
  return sink;
}

/// Stops the run when `holds` is false: libFuzzer reports the input.
inline void check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace fuzz

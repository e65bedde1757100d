#pragma once
// The size of a program image: the file offset at which the image's own data
// ends. Whatever follows it in the file was appended: setup's script
// payload, the language file after the archive library. Nothing else marks
// where the appended data starts.
//
// The rule is chosen by the file's magic:
// - "MZ" (a PE image): the largest raw-data offset + raw-data size over the
//   section headers; 0 when there is no section. The section table is found
//   through the optional header's own size, so PE32 and PE32+ both work.
// - "\x7f" "ELF" (32 or 64 bit, either byte order): the furthest of the ELF
//   header, the program-header table, every segment's file data, the
//   section-header table and every section that has file data.
// The end may lie past the end of the file (a cut file); callers compare it
// with the file's size.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "setup/system/file_reader.h"

namespace setup {

/// The bytes are no PE or ELF image, or a header table lies outside them.
struct ImageSizeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// `GetStubSize`: the image end of a whole program file held in memory.
/// Throws ImageSizeError.
std::uint64_t GetStubSize(std::string_view file);
/// The same of an open file, reading its headers only. Throws
/// ImageSizeError, or MappedFileError when the file cannot be read.
std::uint64_t GetStubSize(const FileReader& file);

std::uint64_t peImageEnd(std::string_view file);
std::uint64_t elfImageEnd(std::string_view file);

}  // namespace setup

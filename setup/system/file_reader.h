#pragma once
// A host file opened for reading parts of it: a program file whose headers
// and appended data are read, a few bytes of a large image. Mapping the
// image instead maps whatever the page cache holds around each byte read,
// up to 2 MB blocks of it.

#include <cstdint>
#include <string>

#include "setup/system/mapped_file.h"

namespace setup {

class FileReader {
 public:
  /// Opens the host file (UTF-8 path), a regular file only. Throws
  /// MappedFileError.
  explicit FileReader(const std::string& hostPath);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  /// The file's size when it was opened.
  std::uint64_t size() const { return size_; }
  /// Up to `count` bytes at `offset` (fewer at the end of the file). Throws
  /// MappedFileError when the file cannot be read.
  std::string read(std::uint64_t offset, std::uint64_t count) const;

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace setup

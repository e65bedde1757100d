#pragma once
// A host file mapped read-only into memory, so that a program file can be
// measured and its appended data read in place, without a copy and without
// reading the whole image.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace setup {

/// Opening or mapping a file failed; what() names the path and the reason.
struct MappedFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class MappedFile {
 public:
  /// Maps the host file (UTF-8 path). Throws MappedFileError.
  explicit MappedFile(const std::string& hostPath);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  /// The file's bytes as they were when it was mapped; valid while the
  /// object lives (the file must not be cut shorter meanwhile).
  std::string_view bytes() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace setup

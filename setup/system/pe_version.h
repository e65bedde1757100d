#pragma once
// The version resource of a PE image (a Windows program or library): the
// fixed file version that the system's version calls give for "\"
// (VS_FIXEDFILEINFO). The image is read as a file, not loaded: its headers,
// its section table, the resource tree (type 16, name 1, the first
// language) and the version block. Every offset the image names is checked
// against the file before anything is read there, so a truncated, damaged or
// hostile image gives "no version resource", never a read outside the file,
// and the work stays bounded by the file's size. Pure; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::winpath {
class FileSystem;
}

namespace setup {

/// What is read from: a file's bytes by position.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  /// `count` bytes from `offset`; the caller checks that they lie inside.
  virtual std::string read(std::uint64_t offset, std::size_t count) = 0;
};

/// An image's version as the version calls see it.
struct PeFileVersion {
  /// GetFileVersionInfoSize would not be 0: the image has a version resource.
  bool hasVersionResource = false;
  /// The block holds a VS_FIXEDFILEINFO (signature 0xFEEF04BD).
  bool hasFixedInfo = false;
  std::uint32_t fileVersionMs = 0;  // major << 16 | minor
  std::uint32_t fileVersionLs = 0;  // release << 16 | build
};

PeFileVersion readPeFileVersion(ByteSource& image);
/// The same over an image in memory.
PeFileVersion readPeFileVersion(std::string_view image);

/// `GetFileVersionNumbers`: the four fields of the fixed file version and
/// its two raw halves. `found` is false (all 0) for a file without a version
/// resource, one that is missing or cannot be read, and anything that is
/// not a PE image; true with all 0 when the block has no fixed part.
struct FileVersionNumbers {
  bool found = false;
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t release = 0;
  std::uint16_t build = 0;
  std::uint32_t high = 0;
  std::uint32_t low = 0;
  bool operator==(const FileVersionNumbers&) const = default;
};
FileVersionNumbers GetFileVersionNumbers(platform::winpath::FileSystem& files,
                                         std::string_view path);

}  // namespace setup

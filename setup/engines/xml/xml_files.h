#pragma once
// The XML file engine of the XML statements: files read through the file
// layer, edits written whole and put in place only once complete (a failed
// write leaves the old file), numbered backups beside a file before its
// edit. A file that exists but cannot be read or parsed is left as it is,
// with a trace line; only a missing file starts a new document. A file past
// the bounds of xml_document.h throws XmlLimitError, the statement's error,
// before it is read whole. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/interpreter/xml_file_services.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

/// The name of backup n of `file`: the file name, ".backup. " (with the
/// blank) and n.
std::string xmlBackupName(std::string_view file, unsigned n);

class XmlFiles : public XmlFileServices {
 public:
  using TraceSink = std::function<void(std::string_view line)>;
  /// `files` must outlive the engine.
  XmlFiles(platform::winpath::FileSystem& files, TraceSink trace)
      : files_(files), trace_(std::move(trace)) {}

  std::string ReadXmlSetting(std::string_view file, std::string_view elementPath,
                             std::string_view attribute) override;
  std::vector<XPathNodeTexts> EvaluateXPathQuery(std::string_view file,
                                                 std::string_view query) override;
  /// With the backup flag, an existing file is first copied to its lowest
  /// free backup name (a copy that fails is passed over).
  void EditXmlFile(const XmlEdit& edit) override;

 private:
  /// The file's bytes; nothing (traced when it exists) when it cannot be read.
  std::optional<std::string> bytesOf(std::string_view file);
  void trace(std::string_view file, std::string_view what);

  platform::winpath::FileSystem& files_;
  TraceSink trace_;
};

}  // namespace setup

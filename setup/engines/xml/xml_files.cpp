/*
 * Carries out the XML statements on files, leaving the XML work itself to functions that see only
 * bytes. Both reads and the edit take their bytes from bytesOf, which turns a file error into a
 * trace line and no value, while a document past the size limit leaves as an exception. An edit
 * runs in a fixed order of backup, read, change in memory and write, so the backup holds the state
 * before the edit and a document that cannot be read is never written over.
 */
#include "setup/engines/xml/xml_files.h"

#include "platform/winpath/file_system.h"
#include "setup/engines/xml/xml_document.h"
#include "setup/engines/xml/xml_edit.h"
#include "setup/engines/xml/xml_queries.h"
#include "setup/system/whole_file_writer.h"

namespace setup {

namespace wp = platform::winpath;

std::string xmlBackupName(std::string_view file, unsigned n) {
  return std::string(file) + ".backup. " + std::to_string(n);
}

void XmlFiles::trace(std::string_view file, std::string_view what) {
  // The sink may be left empty, and calling an empty std::function would throw.
  if (trace_)
    trace_("      <XmlFile>" + std::string(file) + ": " + std::string(what) + "</XmlFile>");
}

std::optional<std::string> XmlFiles::bytesOf(std::string_view file) {
  try {
    // Never read whole into memory: a document this large is refused.
    if (std::optional<wp::FileInfo> info = files_.fileInfo(file);
        info && info->size > kMaxXmlFileBytes)
      throw XmlLimitError("The XML file " + std::string(file) + " is larger than " +
                          std::to_string(kMaxXmlFileBytes / (1024 * 1024)) + " MiB");
    // A missing file comes back without a value and not as a FileError, so it leaves no trace
    // line.
    return files_.readFile(file);
  } catch (const wp::FileError& e) {
    trace(file, std::string("cannot be read (") + e.what() + ")");
    return std::nullopt;
  }
}

std::string XmlFiles::ReadXmlSetting(std::string_view file, std::string_view elementPath,
                                     std::string_view attribute) {
  std::optional<std::string> bytes = bytesOf(file);
  if (!bytes) return {};
  std::string parseError;
  std::string value = readXmlSetting(*bytes, elementPath, attribute, &parseError);
  if (!parseError.empty()) trace(file, "is no XML document (" + parseError + ")");
  return value;
}

std::vector<XPathNodeTexts> XmlFiles::EvaluateXPathQuery(std::string_view file,
                                                         std::string_view query) {
  std::optional<std::string> bytes = bytesOf(file);
  if (!bytes) return {};
  std::string parseError;
  std::vector<XPathNodeTexts> nodes = evaluateXPathQuery(*bytes, query, &parseError);
  if (!parseError.empty()) trace(file, "is no XML document (" + parseError + ")");
  return nodes;
}

void XmlFiles::EditXmlFile(const XmlEdit& edit) {
  std::optional<std::string> existing;
  if (files_.exists(edit.file)) {
    if (edit.backup) {
      // Counts up from 0 to the first free name: with backups 0 and 2 present, the copy becomes
      // backup 1.
      unsigned n = 0;
      while (files_.exists(xmlBackupName(edit.file, n))) ++n;
      try {
        files_.copyFile(edit.file, xmlBackupName(edit.file, n), true);
      } catch (const wp::FileError& e) {
        trace(edit.file, std::string("no backup (") + e.what() + ")");
      }
    }
    existing = bytesOf(edit.file);
    // Going on without bytes would tell editXmlDocument that the file is missing, and a new
    // document would replace one that merely could not be read.
    if (!existing) return;
  }
  XmlEditResult result = editXmlDocument(existing, edit);
  if (!result.remark.empty()) trace(edit.file, result.remark);
  if (!result.bytes) return;
  try {
    writeWholeFile(files_, edit.file, *result.bytes);
  } catch (const wp::FileError& e) {
    trace(edit.file, std::string("cannot be written (") + e.what() + "); left as it was");
  }
}

}  // namespace setup

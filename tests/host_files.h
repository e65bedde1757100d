#pragma once
// Files of the host for the end-to-end tests that start the built programs:
// a temporary work folder, whole files read and written byte for byte, a
// program folder with what an installation puts there, and the example
// settings of examples/settings edited line by line. Header only; the
// including target defines KEVARUN_SOURCE_DIR (the source tree).

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

#include "tools/dbconv/dbconv_table.h"

namespace e2e {

/// The whole file; "" when it cannot be read.
inline std::string readHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Writes the file whole, making its folders.
inline void writeHostFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

/// A new empty folder in the temporary folder, named `prefix` + a unique tail.
inline std::filesystem::path makeWorkFolder(const std::string& prefix) {
  std::string path = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return path;
}

/// What an installation puts into a program folder: the language files in
/// Lingua, the settings template, the conversion data files and pictures.
inline void installProgramFolder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path src = KEVARUN_SOURCE_DIR;
  fs::create_directories(folder / "Lingua");
  for (const char* file : {"Elenco_ITA.txt", "Elenco_ROM.txt"}) {
    fs::copy(src / "kevarun/lingua" / file, folder / "Lingua" / file);
  }
  fs::copy(src / "kevarun/dist/ConfigKR.rel", folder / "ConfigKR.rel");
  for (const auto& entry : fs::directory_iterator(src / "examples/program")) {
    fs::copy(entry.path(), folder / entry.path().filename());
  }
  // The conversion data files, made from their table as the build makes them.
  const dbconv::DataFiles data = dbconv::buildDataFiles(
      dbconv::parseTable(readHostFile(src / "kevarun/dist/xml_conversion.txt")));
  writeHostFile(folder / "DbCmdKM.dat", data.DbCmdKM);
  writeHostFile(folder / "DbParKM.dat", data.DbParKM);
}

/// examples/settings/ConfigKR.ini with `edit` applied to each line (given
/// without its CR LF, which is put back).
inline std::string exampleSettings(const std::function<void(std::string& line)>& edit) {
  const std::string text =
      readHostFile(std::filesystem::path(KEVARUN_SOURCE_DIR) / "examples/settings/ConfigKR.ini");
  std::string out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    edit(line);
    out += line + "\r\n";
    start = end + 2;
  }
  return out;
}

/// examples/settings/ConfigKR.ini with the keys of `values` (any section)
/// set to theirs. Throws std::invalid_argument for a key the example does
/// not hold.
inline std::string exampleSettings(const std::map<std::string, std::string>& values) {
  std::map<std::string, std::string> left = values;
  std::string text = exampleSettings([&](std::string& line) {
    const auto it = left.find(line.substr(0, line.find('=')));
    if (line.find('=') == std::string::npos || it == left.end()) return;
    line = it->first + "=" + it->second;
    left.erase(it);
  });
  if (!left.empty()) {
    throw std::invalid_argument("no settings key " + left.begin()->first +
                                " in the example settings");
  }
  return text;
}

}  // namespace e2e

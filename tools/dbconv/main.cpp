// dbconv TABLE FOLDER: builds DbCmdKM.dat and DbParKM.dat in FOLDER from the
// text table TABLE (see dbconv_table.h). Exit code 0 when both files were
// written, 1 with a message on standard error otherwise.
// dbconv --readme TABLE: prints the README's table of the XML commands.

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/dbconv/dbconv_table.h"

namespace {

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const bool readme = argc == 3 && std::string(argv[1]) == "--readme";
  if (argc != 3) {
    std::cerr << "usage: dbconv TABLE FOLDER\n       dbconv --readme TABLE\n";
    return 1;
  }
  const char* tablePath = argv[readme ? 2 : 1];
  std::ifstream in(tablePath, std::ios::binary);
  if (!in) {
    std::cerr << "dbconv: cannot read " << tablePath << "\n";
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  try {
    if (readme) {
      std::cout << dbconv::markdownTable(dbconv::parseTable(text));
      return 0;
    }
    const dbconv::DataFiles files = dbconv::buildDataFiles(dbconv::parseTable(text));
    const std::string folder = argv[2];
    if (!writeFile(folder + "/DbCmdKM.dat", files.DbCmdKM) ||
        !writeFile(folder + "/DbParKM.dat", files.DbParKM)) {
      std::cerr << "dbconv: cannot write into " << folder << "\n";
      return 1;
    }
  } catch (const dbconv::TableError& e) {
    std::cerr << "dbconv: " << tablePath << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

// pagebuild: writes a page file from its text form.
//   pagebuild PAGE.txt PAGE.dfm [RESOURCE-NAME]
// Exit codes: 0 written, 1 the text form is wrong (line and reason on
// standard error), 2 bad command line, 3 a file cannot be read or written.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/pagebuild/page_text.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: pagebuild PAGE.txt PAGE.dfm [RESOURCE-NAME]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "pagebuild: cannot read " << argv[1] << "\n";
    return 3;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string file;
  try {
    file = tools::pagebuild::buildPageFile(text.str(), argc == 4 ? argv[3] : "");
  } catch (const std::exception& e) {
    std::cerr << "pagebuild: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  std::string temporary = std::string(argv[2]) + ".tmp";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out << file;
  out.close();
  if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
    std::remove(temporary.c_str());
    std::cerr << "pagebuild: cannot write " << argv[2] << "\n";
    return 3;
  }
  return 0;
}

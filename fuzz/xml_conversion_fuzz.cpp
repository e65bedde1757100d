// libFuzzer target (clang only): the bytes of a Keva Manager XML command
// file through the structure reader and the converter, with a data table
// that covers every conversion rule. A file must be converted or refused
// with a reason; a crash, a hang or an empty reason is a finding. The test
// suite runs the same checks on bounded random files
// (kevarun/commands/xml_conversion_random_test.cpp).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kevarun/commands/xml_conversion_exercise.h"
#include "tools/dbconv/dbconv_table.h"

namespace {

const char* const kTable = R"(
command SALE 1301
  param DESCRIPTION required
  param AMOUNT required
  param QUANTITY optional 1
  param DEPARTMENT optional 1 X
command VOID 1324 1 2
command PRESETLOGO 1377
  param LOGO optional 1
command SAVE 1082
  param ID required
command DELETE 1084
  param ID required
command FRAME C
  param DATA required
command PRINT 1303
  param TEXT required - 1
command SETFONT //
  param FONT required
command SETLUCKYMSG 1303
  param TEXT required
  param FONT optional 1 3
command LINE 1303
  param LINETYPE required
  param FONT required
command E_DISCOUNT 1025
  param P_TYPE required
command E_INCREASE 1026
  param P_TYPE required
command TABLE 1090
  param ACTION required
  param TYPE required
  param VALUE optional
command ATTR 1302
  param ATTRIBUTE required
command ORDER 1330 F
  param A optional
  param B optional
  param C optional
command CODE 1304
  param CODETYPE optional
  param CODE optional
command VAT 1341
  param ID optional
  param VATVALUE optional
command INVOICE 1358
  param ACTION optional
  param DOCTYPE optional
  param NUMBER optional
command STATION 112
  param STATION optional
command REPORT 1336
  param ATTRIBUTE optional
  param DATEFROM optional
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const dbconv::DataFiles files = dbconv::buildDataFiles(dbconv::parseTable(kTable));
  static kevarun::XmlFontState font;
  const auto fault = kevarun::testing::exerciseXmlBytes(
      std::string_view(reinterpret_cast<const char*>(data), size), files.DbCmdKM, files.DbParKM,
      font);
  if (fault) {
    std::fprintf(stderr, "%s\n", fault->c_str());
    std::abort();
  }
  return 0;
}

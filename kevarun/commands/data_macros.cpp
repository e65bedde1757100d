/*
 * Reads tables out of the register one record per exchange and writes them as a text report, by
 * department (Macro_003) or by hour (Macro_004). Both create a work file, print a heading, then
 * loop: record() sends the request and sorts the answer, a block function turns the reply fields
 * into lines, and publish() hands the finished file over. The block functions take the reply from
 * the link's shared state, so they must run before the next exchange. When record() reports
 * failure it has already dealt with the file and the result, and the macro just stops.
 */
#include "kevarun/commands/data_macros.h"

#include <cfloat>
#include <cmath>

#include "kevarun/basic/conversions.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/basic/vb_error.h"
#include "kevarun/link/frame.h"

namespace kevarun {

namespace {

using namespace macro_result;

// The number VB gives its Overflow error.
constexpr int kOverflow = 6;
/// Results of a record read besides 0.
constexpr int kEndOfTable = 3;
constexpr int kRefused = 2;
constexpr int kUnreadable = 5;

constexpr int kDepartmentTimeoutMs = 6000;
constexpr int kHourTimeoutMs = 8000;
// Upper bound when all departments are asked for; the scan ends earlier if the register reports
// the end of its table.
constexpr long kLastDepartment = 999;
constexpr int kHours = 24;
constexpr int kAfterRecordMs = 200;
constexpr int kAfterNoReplyMs = 100;
constexpr int kAfterCopyMs = 150;

const std::string kDefaultDepartmentReport = "DatiDelDbReparti.txt";
const std::string kHourReport = "DatiDelDbOrari.txt";
const std::string kSeparator = " " + std::string(40, '-');
const std::string kTrailerDots = " " + std::string(40, '.');
const std::string kQuantityLabel = "        (Qta)           : ";

/// The settings of a department (type 1): label, reply index.
struct SettingLine {
  const char* label;
  // Index into CampiRisposta, not a position in this table.
  int field;
};
constexpr SettingLine kSettingLines[] = {
    {"    Descrizione         : ", 7},  {"    Prezzo Listino 1    : ", 8},
    {"    Prezzo Listino 2    : ", 9},  {"    Prezzo Listino 3    : ", 10},
    {"    Prezzo Listino 4    : ", 11}, {"    Link IVA            : ", 12},
    {"    -----               : ", 13}, {"    Link gruppo         : ", 14},
    {"    Flags               : ", 15}, {"    Valore HALO         : ", 16},
    {"    Valore LALO         : ", 17}, {"    Forma di Promozione : ", 18},
    {"    Promozione          : ", 19}, {"    Valore RAEE         : ", 20},
    {"    Qta a magazzino     : ", 21}, {"    Soglia minima       : ", 22},
};

/// The totals of a department (types 2 and 3): label, the value's index
/// (written only when it is neither blank nor zero), the quantity's index
/// (0: none).
struct TotalLine {
  const char* label;
  int value;
  int quantity;
};
constexpr TotalLine kTotalLines[] = {
    {"    Listino 1           : ", 7, 8},   {"    Listino 2           : ", 9, 10},
    {"    Listino 3           : ", 11, 12}, {"    Listino 4           : ", 13, 14},
    {"    Bonifici            : ", 15, 16}, {"    Sconti              : ", 17, 18},
    {"    Maggiorazioni       : ", 19, 20}, {"    Storni              : ", 21, 22},
    {"    ResoMerce           : ", 23, 24}, {"    Sconti ventilati    : ", 25, 26},
    {"    Magg. ventilate     : ", 27, 28}, {"    Supero HALO         : ", 29, 30},
    {"    Supero LALO         : ", 31, 32}, {"    Prezzo Massimo      : ", 33, 0},
    {"    Prezzo Minimo       : ", 34, 0},  {"    Cambio merce        : ", 35, 36},
    {"    Buoni acq. emessi   : ", 37, 38}, {"  Buoni acq. incamerati : ", 39, 40},
    {"    Promozioni          : ", 41, 42},
};
/// The totals fields an empty text counts as "0" in: the odd ones from 7 to
/// 87, and 34.
constexpr int kFirstTotal = 7;
constexpr int kLastTotal = 87;
// The one even index that holds a value rather than a quantity, so the loop over odd indexes
// misses it.
constexpr int kMinimumPrice = 34;

/// The field's numeric value; VbError 13 when it is not a number.
double number(const std::string& field) {
  return cdbl(field);
}

bool blank(const std::string& field) {
  return trim(field).empty();
}

/// `total` + `value` stored back into a single-precision total.
float addToTotal(float total, double value) {
  // The sum is checked as a double before it is narrowed, since converting an out-of-range double
  // to float is undefined: 3e38 + 1e38 exceeds FLT_MAX and throws. Storing in single precision
  // also rounds, so 16777216 + 1 stays 16777216.
  const double sum = static_cast<double>(total) + value;
  if (!std::isfinite(sum) || std::fabs(sum) > FLT_MAX) throw VbError(kOverflow);
  return static_cast<float>(sum);
}

// An unlisted type gives an empty text, leaving the heading without a period; it does not stop the
// report.
std::string periodText(const std::string& type) {
  const std::string t = trim(type);
  if (t == "1") return " DESCRIZIONE";
  if (t == "2") return " PERIODICO 1";
  if (t == "3") return " PERIODICO 2";
  return "";
}

}  // namespace

std::string departmentReportName(const std::string& name) {
  // A name with a folder or drive in it could put the report outside the
  // output folder.
  const bool plain = name.find_first_of("\\/:") == std::string::npos;
  std::string chosen = name;
  // Five characters is the shortest name with something before the extension: "A.TXT" is kept,
  // ".TXT" is replaced by the default. The extension is compared in upper case, but an accepted
  // name keeps its own spelling.
  if (len(name) < 5 || ucase(right(name, 4)) != ".TXT" || !plain) chosen.clear();
  if (trim(chosen).empty()) chosen = kDefaultDepartmentReport;
  return chosen;
}

// Department "0" stands for the whole table, any other text for a single department. The result is
// declared outside the lambda so that record() can change it through a reference while trapped()
// runs the body.
std::int16_t DataMacros::Macro_003(const std::string& type, const std::string& department,
                                   const std::string& fileName) {
  WaitCursor hourglass(steps_.env().link.Main);
  steps_.traceFile(" Macro_003 ; " + type + " ; " + department + " ; " + fileName);
  std::int16_t result = kDone;
  const std::string name = departmentReportName(fileName);
  MacroFile file(steps_.env(), name, name);
  return steps_.trapped("Macro_003", result, [&] {
    file.create();
    for (const std::string& line :
         {std::string(" "), " DB Reparti : Dati relativi a" + periodText(type),
          " ( dati estratti il " + steps_.nowText() + " )", std::string(" ")}) {
      file.printLine(line);
    }
    long first = 1;
    long last = kLastDepartment;
    // For "12" both bounds become 12 and the loop makes one exchange.
    if (department != "0") first = last = clng(val(department));
    // Type 1 prints the settings layout, every other type the totals layout.
    const bool settings = val(type) == 1;
    const std::string typeField = CODIFICACAMPOMACRO(trim(type));
    for (long d = first; d <= last; ++d) {
      const MacroExchange x{
          .frame = "$3213!0 " + CODIFICACAMPOMACRO(std::to_string(d)) + typeField + " ",
          .code = "3213",
          .timeoutMs = kDepartmentTimeoutMs};
      const Record answer = record(x, file, result);
      // Leaves only the lambda; skipping publish() here is what keeps a partial report from going
      // out.
      if (answer == Record::failed) return;
      // The end of the table is a normal finish: what was read is published and the result stays
      // kDone, even if only the heading was written.
      if (answer == Record::endOfTable) break;
      for (const std::string& line : departmentBlock(static_cast<int>(d), settings)) {
        file.printLine(line);
      }
    }
    publish(file);
  });
}

// Always covers the same period, and unlike the department report it carries two running totals
// through the loop for the closing lines.
std::int16_t DataMacros::Macro_004() {
  steps_.traceFile(" Macro_004");
  std::int16_t result = kDone;
  MacroFile file(steps_.env(), kHourReport, kHourReport);
  return steps_.trapped("Macro_004", result, [&] {
    file.create();
    for (const std::string& line :
         {std::string(" "), std::string(" DB Orari : Dati relativi a PERIODICO 1"),
          " ( dati estratti il " + steps_.nowText() + " )", std::string(" ")}) {
      file.printLine(line);
    }
    float sales = 0;
    float customers = 0;
    for (int h = 1; h <= kHours; ++h) {
      // The value after the hour is fixed at 2, the type that periodText calls PERIODICO 1, in
      // keeping with the heading above.
      const MacroExchange x{
          .frame = "$3613!0 " + CODIFICACAMPOMACRO(std::to_string(h)) + "!2" + " ",
          .code = "3613",
          .timeoutMs = kHourTimeoutMs};
      const Record answer = record(x, file, result);
      if (answer == Record::failed) return;
      if (answer == Record::endOfTable) break;
      // hourBlock also adds the hour to both totals, so it must be called exactly once per record.
      for (const std::string& line : hourBlock(h, sales, customers)) file.printLine(line);
    }
    for (const std::string& line :
         {kTrailerDots, std::string(" "), "  Totale Venduto          :" + strSingle(sales),
          "  Totale Clienti serviti  :" + strSingle(customers), std::string(" "), kTrailerDots}) {
      file.printLine(line);
    }
    publish(file);
  });
}

// Only Record::data leaves reply fields worth formatting. On Record::failed the file has been
// closed or discarded and the result set, so the caller must neither print nor publish.
DataMacros::Record DataMacros::record(const MacroExchange& x, MacroFile& file,
                                      std::int16_t& result) {
  if (!steps_.exchange(x)) {
    steps_.setComandoEseguito(false);
    steps_.discard(file, kAfterNoReplyMs);
    result = kNoReply;
    return Record::failed;
  }
  const std::int16_t r = steps_.resultCode();
  if (r == kDone) return Record::data;
  steps_.clearFlagStatusOperazione();
  // Tested before ComandoEseguito is cleared, because running past the last record is not an
  // error.
  if (r == kEndOfTable) {
    steps_.sleep(kAfterRecordMs);
    return Record::endOfTable;
  }
  steps_.setComandoEseguito(false);
  // Both codes come back to the caller as kRefused, so a 5 from the register is returned as 2.
  if (r == kRefused || r == kUnreadable) {
    // The records read so far stay in the work folder.
    file.close();
    steps_.sleep(kAfterRecordMs);
    result = kRefused;
    return Record::failed;
  }
  // Any other code drops the report and is returned unchanged.
  steps_.discard(file, kAfterRecordMs);
  result = r;
  return Record::failed;
}

// The file is closed first, so that it is complete when the steps copy it.
void DataMacros::publish(MacroFile& file) {
  file.close();
  steps_.clearFlagStatusOperazione();
  steps_.setComandoEseguito(true);
  steps_.publish(file, kAfterCopyMs);
}

// Builds the lines for one department from the current reply. An empty list means there is nothing
// to print for it, which can happen only in the totals layout; the settings layout prints every
// label, even beside an empty field.
std::vector<std::string> DataMacros::departmentBlock(int department, bool settings) {
  auto& f = steps_.env().link.state.frame.CampiRisposta;
  std::vector<std::string> lines{"  Reparto" + str(department)};
  if (settings) {
    for (const SettingLine& s : kSettingLines) lines.push_back(s.label + f[s.field]);
  } else {
    // Writes "0" into the shared reply itself, since f is a reference, and needs CampiRisposta to
    // reach index 87. Only empty texts are replaced; a field of spaces stays as it is, and so do
    // the even quantity fields.
    for (int i = kFirstTotal; i <= kLastTotal; i += 2) {
      if (f[i].empty()) f[i] = "0";
    }
    if (f[kMinimumPrice].empty()) f[kMinimumPrice] = "0";
    // Each of the four is read, so that any of them that is no number fails.
    const bool zero[] = {number(f[7]) == 0, number(f[9]) == 0, number(f[11]) == 0,
                         number(f[13]) == 0};
    // The four price-list totals alone decide whether a department appears: with 7, 9, 11 and 13
    // at zero it is left out, whatever the later fields hold.
    if (zero[0] && zero[1] && zero[2] && zero[3]) return {};
    for (const TotalLine& t : kTotalLines) {
      const std::string& value = f[t.value];
      // The blank test comes first so that a field of spaces is skipped instead of reaching the
      // number conversion.
      if (blank(value) || number(value) == 0) continue;
      lines.push_back(t.label + value);
      // Field 7 = "12.50" with field 8 = "3" gives two lines, while the maximum and minimum
      // prices, with quantity 0, give one.
      if (t.quantity != 0) lines.push_back(kQuantityLabel + f[t.quantity]);
    }
  }
  lines.push_back(kSeparator);
  lines.push_back(" ");
  return lines;
}

std::vector<std::string> DataMacros::hourBlock(int hour, float& sales, float& customers) {
  const std::string& sold = steps_.field(7);
  const std::string& served = steps_.field(8);
  // Both fields are converted before any decision, so a text that is no number in either one fails
  // the record before a total changes.
  const double soldValue = number(sold);
  const double servedValue = number(served);
  if (soldValue == 0 && servedValue == 0) return {};
  // Record h covers the hour that ends at h: record 9 is headed 8 to 9.
  std::vector<std::string> lines{"  Orario " + str(hour - 1) + " - " + str(hour)};
  // Customers are printed and totalled only for an hour with sales; sold 0 with served 3 gives
  // just the heading and separator.
  if (soldValue != 0) {
    lines.push_back("    Venduto               : " + sold);
    lines.push_back("    Clienti serviti       : " + served);
    sales = addToTotal(sales, soldValue);
    customers = addToTotal(customers, servedValue);
  }
  lines.push_back(kSeparator);
  lines.push_back(" ");
  return lines;
}

}  // namespace kevarun

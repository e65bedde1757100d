/*
 * Derives what the register tells about its printer from the raw fields, and builds the state of a
 * fresh register. Register::execute() asks readyToPrint() before a printing command;
 * statusString() and detailCode() put the same fields into the forms that replies use. All three
 * need the model, because it decides which fields count.
 */
#include "tools/ecrsim/register_state.h"

namespace ecrsim {
namespace {

char digit(int v) {
  return static_cast<char>('0' + v);
}

bool paperEnd(int level) {
  return level == kLevelEnd;
}

}  // namespace

std::string PrinterState::statusString(const ModelProfile& model) const {
  if (override) return *override;
  // Indexes are one below the documented positions. With all well and no slip printer the result
  // is 000000003000; an open cover makes it 000100003000.
  std::string s(12, '0');
  s[3] = digit((coverOpen ? 1 : 0) + (clamOpen ? 2 : 0));
  s[4] = digit(receiptPaper);
  s[5] = model.electronicJournal ? '0' : digit(journalPaper);
  s[7] = model.electronicJournal && journalOpen ? '1' : '0';
  s[8] = model.slipPrinter ? digit(slipPaper) : '3';
  s[11] = model.cartridgeSensor ? digit(cartridge) : '0';
  return s;
}

bool PrinterState::readyToPrint(const ModelProfile& model) const {
  if (coverOpen || clamOpen || paperEnd(receiptPaper)) return false;
  // A model has one kind of journal and the field of the other kind is ignored. Paper near its end
  // does not stop printing.
  if (model.electronicJournal ? journalOpen : paperEnd(journalPaper)) return false;
  return !(model.cartridgeSensor && paperEnd(cartridge));
}

int PrinterState::detailCode(const ModelProfile& model) const {
  const bool ejOpen = model.electronicJournal && journalOpen;
  if (coverOpen || clamOpen) return ejOpen ? 3 : 1;
  if (ejOpen) return 2;
  // With an electronic journal the paper level is masked, so only 0, 10 and 11 remain possible
  // below.
  const int journal = model.electronicJournal ? kLevelOk : journalPaper;
  const bool receiptLow = receiptPaper == kLevelNearEnd || receiptPaper == kLevelEnd;
  const bool journalLow = journal == kLevelNearEnd || journal == kLevelEnd;
  if (receiptLow && journalLow) {
    if (receiptPaper == kLevelNearEnd) return journal == kLevelNearEnd ? 14 : 15;
    return journal == kLevelNearEnd ? 16 : 17;
  }
  if (receiptLow) return receiptPaper == kLevelNearEnd ? 10 : 11;
  if (journalLow) return journal == kLevelNearEnd ? 12 : 13;
  return 0;
}

RegisterState RegisterState::fresh(const ModelProfile& model) {
  RegisterState s;
  s.model = model;
  s.printer.slipPaper = model.slipPrinter ? kLevelOk : kLevelAbsent;
  for (int n = 1; n <= model.departments; ++n) {
    Department d;
    d.description = "REPARTO " + std::to_string(n);
    d.prices = {100 * n, 0, 0, 0};
    // Cycles through 1 to 4: department 4 gets 4 and department 5 gets 1 again.
    d.vatLink = (n - 1) % 4 + 1;
    d.group = 1;
    s.departments.push_back(d);
  }
  s.values[{2, 111}] = "0";
  s.values[{2, 10064}] = "1";
  s.values[{5, 362}] = "2";
  s.values[{5, 543}] = "2";
  s.reports["1"] = {"RAPPORTO GESTIONALE 1", "VENDITE REPARTI", "REPARTO 1          10,00",
                    "TOTALE             10,00"};
  s.reports["2"] = {"RAPPORTO GESTIONALE 2", "OPERATORI", "OPERATORE 1         5,00",
                    "TOTALE              5,00"};
  return s;
}

}  // namespace ecrsim

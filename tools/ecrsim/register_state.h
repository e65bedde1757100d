#pragma once
// Everything a simulated register remembers: its model, fiscal state and open
// document, printer, drawer, counters, tables and stored reports. Plain data;
// the command handlers change it and the control commands set it directly.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/ecrsim/model_profile.h"

namespace ecrsim {

/// Fiscal states as the status reply ("1033", field 3) reports them.
enum FiscalState : int {
  kFiscalReportOpen = 40,
  kMonitor = 41,
  kReceiptOpen = 42,
  kNonFiscalOpen = 43,
  kAwaitingPayment = 44,
  kAwaitingClose = 45,
  kAppendixOpen = 46,
  kSectionOpen = 47,
  kDocumentOpen = 48,
  kPeriodicOpen = 49,
};

/// Paper levels of positions 5, 6 and 9 and cartridge levels of position 12.
enum Level : int { kLevelOk = 0, kLevelNearEnd = 1, kLevelEnd = 2, kLevelAbsent = 3 };

struct PrinterState {
  bool coverOpen = false;
  bool clamOpen = false;
  int receiptPaper = kLevelOk;
  /// Journal paper; only registers without an electronic journal have it.
  int journalPaper = kLevelOk;
  /// The electronic journal (DGFE) is open (not ready).
  bool journalOpen = false;
  /// "Carta SP": slip paper, kLevelAbsent when the model has none.
  int slipPaper = kLevelAbsent;
  int cartridge = kLevelOk;
  /// When set, the status string reported verbatim instead of the fields.
  std::optional<std::string> override;

  /// The 12-character printer status of the status reply, one indicator per
  /// position: 4 cover and clam (0 both closed, 1 cover open, 2 clam open,
  /// 3 both), 5 receipt paper, 6 journal paper, 8 electronic journal (0
  /// closed, 1 open), 9 slip paper (0, 2, or 3 absent), 12 cartridge; every
  /// other position "0".
  std::string statusString(const ModelProfile& model) const;

  /// Nothing keeps the printer from printing: covers closed, receipt and
  /// journal paper not at their end, electronic journal closed, cartridge
  /// not empty.
  bool readyToPrint(const ModelProfile& model) const;

  /// Detail the printer-status request ("100") answers, field 4, as the
  /// bridge reads it after a command answered 6 (cover) or 7 (paper):
  /// 1 cover open, 2 electronic journal open, 3 both; otherwise the paper
  /// code: 0 all present, 10 receipt near end, 11 receipt end, 12 journal
  /// near end, 13 journal end, 14..17 both papers.
  int detailCode(const ModelProfile& model) const;
};

/// One sale of a document, counted into the totals when the document closes.
struct Sale {
  int department = 1;
  std::int64_t amount = 0;  // cents, for one unit
  std::int64_t quantity = 1;
};

/// The document in progress, beside the fiscal state that names its kind.
struct Document {
  /// Kind read by "1300" (field 4): 1 receipt, 2 non-fiscal, the type given
  /// by "1020" or "1352" otherwise.
  int type = 0;
  /// Opened by a command of the 10xx family ("1020", "1021").
  bool family10xx = false;
  /// Opened as an invoice ("1352"); its closing counts an invoice.
  bool invoice = false;
  std::vector<std::string> lines;
  std::vector<Sale> sales;
  /// Amounts in cents.
  std::int64_t total = 0;
  std::int64_t paid = 0;
  /// Voided: only the closing command is still expected.
  bool voided = false;
};

struct PeriodTotal {
  std::int64_t amount = 0;  // cents
  std::int64_t quantity = 0;
};

struct Department {
  std::string description;
  std::array<std::int64_t, 4> prices{};  // cents
  int vatLink = 1;
  int group = 0;
  /// Totals of the two periodic counters; a daily closing clears period 1.
  PeriodTotal period1;
  PeriodTotal period2;
};

struct HourTotal {
  std::int64_t sales = 0;  // cents
  std::int64_t customers = 0;
};

struct RegisterState {
  ModelProfile model;
  int fiscalState = kMonitor;
  /// Second state number of the status reply (field 4).
  int subState = 0;
  Document document;
  PrinterState printer;
  /// The key is in the computer position; otherwise every command is
  /// answered 999.
  bool keyInCom = true;
  bool trainingMode = false;
  bool drawerOpen = false;
  int drawerOpenings = 0;
  int beeps = 0;
  /// A session was opened with ("550", "1") and not closed.
  bool sessionOpen = false;
  /// Switched on; a switched-off register answers nothing.
  bool poweredOn = true;
  /// Answer of the information read ("1302", "19"): the bridge warns below 5.
  int journalSpaceLeft = 99;
  /// A print was interrupted by a paper end and waits for its resume command.
  bool printToResume = false;
  /// Documents printed to their end (closed, or voided: a void prints too),
  /// and how many of them were voided; never reset, so that a test can tell a
  /// document printed twice from one printed once.
  int printedDocuments = 0;
  int voidedDocuments = 0;

  /// Number of the last receipt printed since the last daily closing.
  int receiptNumber = 0;
  /// Number of the last invoice printed.
  int invoiceNumber = 0;
  /// Daily closings made (the Z number).
  int closingCounter = 0;
  std::int64_t dailyTotal = 0;  // cents
  std::int64_t grandTotal = 0;  // cents

  std::vector<Department> departments;
  std::array<HourTotal, 24> hours{};
  /// Hour of the day (0..23) that sales are counted in.
  int currentHour = 10;

  /// Value tables of "1090", by (table, id): table 2 flags, 5 numbers,
  /// 8 registers, 11 descriptions (and any other table a read names).
  std::map<std::pair<int, int>, std::string> values;
  /// Management reports stored in the register's memory, by id.
  std::map<std::string, std::vector<std::string>> reports;
  /// The report being read line by line and the next line to give.
  std::string readingReport;
  std::size_t readingLine = 0;

  /// A fresh register of `model`: Monitor state, departments programmed,
  /// two sample reports ("1" and "2").
  static RegisterState fresh(const ModelProfile& model);
};

}  // namespace ecrsim

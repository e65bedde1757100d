// The register's command table.
//
// A command is a frame whose field 1 is the code; the reply's field 1 is that
// code as received, field 2 the result ("0" success), then the fields below
// (index n = reply field n + 1, as the bridge numbers them). Amounts are
// whole cents. Every command is answered "999" alone while the key is out of the
// computer position (except 512), and nothing while the register is off.
// Commands marked P print: with a cover, clam or electronic journal open they
// are answered "6", with the paper (or cartridge) at its end "7"; a paper end
// in the middle of a document lets the command act and answers "997" (codes
// 1300..1399) or "998", and the print waits for "1399" or "1099".
//
// clang-format off
// CODE  FIELDS SENT              REPLY AFTER THE RESULT (index: content); EFFECT
// 000   -                        (the bridge's code "0")
// 002   n                        2 n, 3 version, 4 date; for n 7: 3 firmware release
// 100   -                        2 "0", 3 printer detail: 1 cover open, 2 journal open, 3 both;
//                                else paper: 0 ok, 10 receipt near end, 11 receipt end,
//                                12/13 journal near end/end, 14..17 both
// 102   18                       2 "18", 3 "1" journal paper / "0" electronic journal
// 212, 312, 502, 713  any        -
// 512   p                        -; key to COM when p is 1, else out of COM; then event 514 1/2
// 550   1 / 2                    for 1: 2 the model's session field ("1": nothing to close);
//                                session opened / closed; another field: result "2"
// 612   5 beep fields            -; beep counted
// 912   1                        -; the drawer opens
// 1002  n                        2 n, 3 serial (n 3) or the Z number
// 1020, 1021  type ...           P; Monitor -> 48, a 10xx document of that type; else "1"
// 1022  desc, cents, qty, dept   P; a sale in the 10xx document; bad department "2"
// 1023..1026, 1028, 1029  text   P; a line in the 10xx document; no such document "1"
// 1027  2                        P; voids the 10xx document -> 41 (its number is used)
// 1030  1,1 / 4,n / other        P; "1": closes the 10xx document -> 41; "4": nothing;
//                                other: a line of the document
// 1033  -                        2 fiscal state 40..49, 3 second state, 4 printer status
//                                (12 characters, see PrinterState::statusString)
// 1062, 1069, 1070, 1087, 1093, 1335, 1336, 5301, 5368, 5369  any
//                                P; report and long prints; nothing else
// 1064  -                        2 "1" RT register / "0"
// 1080, 1081, 1333, 1334  any    P; daily closing from 40 or 41: Z number + 1, receipt
//                                number, daily and period-1 totals, hours cleared; -> 41;
//                                another state "1"
// 1082, 1389  [id]               2 "1" more lines follow / "0" the last, 3 the line and two
//                                blanks; with an id: that report from its first line (unknown
//                                id "2"); without: the next line; past the end "0", blanks
// 1083  -                        - (opens a report reading)
// 1084  id                       -; deletes the report; unknown id "2"
// 1090  s, id [, value]          2 s, 3 id, 4 the value. s 1, 4, 7, 10 write the tables 2
//                                (flags), 5 (numbers), 8 (registers), 11 (descriptions);
//                                any other s reads table s. Flag 133 is training mode, number
//                                10161 the language, registers 1 the receipt number, 2 the Z
//                                number, 3 and 5 the next invoice number; no s or id: "2"
// 1099, 1399  -                  -; resumes an interrupted print (a periodic receipt 49 so
//                                stopped ends -> 41); printer not ready "5"
// 1300  -                        2 "1" a document is open / "0", 3 its type (1 receipt,
//                                2 non-fiscal, else the type it was opened with)
// 1301  desc, cents, qty, dept   P; a sale (0 cents: the department's price): Monitor -> 42;
//                                in 42, 44 (-> 42) or an invoice; bad department or amount
//                                "2"; another state "1"
// 1302  sub [, arg]              2 sub; sub 1: 3 serial; 2: 3 identification; 6: 3 country;
//                                10: 3 arg, 4 receipt number (4 digits); 19: 3 arg, 4 journal
//                                space left; other: 3 "0"
// 1303  text ...                 P; Monitor -> 43 (non-fiscal receipt); else a line of the open
//                                document; in 40 "1"
// 1320  cents, type              P; a payment (0: the rest): paid in full closes -> 41, else 44
// 1321  -                        P; closes the non-fiscal receipt 43 -> 41
// 1322, 1323, 1353  any          P; closes a receipt (42, 44, 45), section, periodic receipt or
//                                13xx document -> 41; the number of a receipt or (1352)
//                                invoice is used; nothing open "1"
// 1324  -                        P; voids the receipt -> 45 (an invoice stays 48): the closing
//                                command follows
// 1329  [type ...]               P; no fields: payment done, 42/44 -> 45; fields: a report print
// 1338  -                        P; closes the appendix 46 -> 41
// 1349  -                        P; closes the section 47 -> 41; in a 13xx document nothing
// 1352  print, type              P; Monitor -> 48, an invoice (13xx document) of that type
// 1358  a, b                     2 a, 3 b, 4 the next invoice number
// 3213  0, "", n, type, ""       2..6 the request's fields 1..5; type 1: 7 description,
//                                8..11 prices (cents), 12 VAT link, 13 "", 14 group, 15..22
//                                "0"; type 2/3: 7 amount, 8 quantity of period 1/2, 9..87 "0";
//                                n outside the table "3" (end of table); another type "2"
// 3413  0, 1, n, 1, ""           2..6 echo, 7 "", 8 n, 9 VAT rate, 10 nature, 11..13 "0";
//                                n outside 1..17 "3"
// 3613  0, "", h, 2, ""          2..6 echo, 7 sales of hour h (from h - 1 to h), 8 customers;
//                                h outside 1..24 "3"
// 5300  sub ...                  2 sub; 18 n: 3 "SERVIZIO n", 4 "0"; 2: 3 serial, 4 Z number;
//                                6: 3 arg, 4 "ZZZZ-NNNN" (next Z number, receipt number);
//                                other: 3 "0"
// any other code                 -
// clang-format on
//
// Events the register sends on its own (Register::sendEvent and friends):
// 414 [drawer key code], 514 [1 key in COM, 2 key out of COM, 99 switched
// off, 100..102 / 10053 / 10054 link lost], 1214..1217 [notice text].

#include <algorithm>
#include <array>
#include <cctype>

#include "tools/ecrsim/commands.h"

namespace ecrsim {
namespace {

const std::array kCommands = std::to_array<CommandInfo>({
    {0, plainOk, false},
    {2, versionRead, false},
    {100, printerDetail, false},
    {102, journalKind, false},
    {212, plainOk, false},
    {312, plainOk, false},
    {502, plainOk, false},
    {512, keyRotation, false},
    {550, session, false},
    {612, beep, false},
    {713, plainOk, false},
    {912, openDrawer, false},
    {1002, registerInfo, false},
    {1020, openDocument10xx, true},
    {1021, openDocument10xx, true},
    {1022, documentLine10xx, true},
    {1023, documentLine10xx, true},
    {1024, documentLine10xx, true},
    {1025, documentLine10xx, true},
    {1026, documentLine10xx, true},
    {1027, voidDocument10xx, true},
    {1028, documentLine10xx, true},
    {1029, documentLine10xx, true},
    {1030, closeDocument10xx, true},
    {1033, status, false},
    {1062, plainOk, true},
    {1064, rtQuery, false},
    {1069, plainOk, true},
    {1070, plainOk, true},
    {1080, dailyClosing, true},
    {1081, dailyClosing, true},
    {1082, reportRead, false},
    {1083, plainOk, false},
    {1084, reportDelete, false},
    {1087, plainOk, true},
    {1090, valueTable, false},
    {1093, plainOk, true},
    {1099, resumePrint, false},
    {1300, openDocumentType, false},
    {1301, saleLine, true},
    {1302, infoRead, false},
    {1303, textLine, true},
    {1320, payment, true},
    {1321, closeNonFiscal, true},
    {1322, closeReceipt, true},
    {1323, closeReceipt, true},
    {1324, voidReceipt, true},
    {1329, endPayment, true},
    {1333, dailyClosing, true},
    {1334, dailyClosing, true},
    {1335, plainOk, true},
    {1336, plainOk, true},
    {1338, closeAppendix, true},
    {1349, closeSection, true},
    {1352, openInvoice, true},
    {1353, closeReceipt, true},
    {1358, invoiceNumber, false},
    {1389, reportRead, false},
    {1399, resumePrint, false},
    {3213, departmentRow, false},
    {3413, rtRow, false},
    {3613, hourRow, false},
    {5300, rtTable, false},
    {5301, plainOk, true},
    {5368, plainOk, true},
    {5369, plainOk, true},
});

}  // namespace

std::int64_t leadingNumber(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size() && text[p] == ' ') ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
  std::int64_t value = 0;
  for (; p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])); ++p) {
    if (value > 100000000000000) break;  // far beyond any field; no overflow
    value = value * 10 + (text[p] - '0');
  }
  return negative ? -value : value;
}

const std::string& Command::arg(std::size_t i) const {
  static const std::string empty;
  return i < fields_.size() ? fields_[i] : empty;
}

std::int64_t Command::num(std::size_t i) const {
  return leadingNumber(arg(i));
}

Fields Command::reply(std::string_view resultCode, std::vector<std::string> rest) const {
  Fields out{code(), std::string(resultCode)};
  out.insert(out.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return out;
}

const CommandInfo* findCommand(int code) {
  auto it = std::lower_bound(kCommands.begin(), kCommands.end(), code,
                             [](const CommandInfo& c, int v) { return c.code < v; });
  if (it == kCommands.end() || it->code != code) return nullptr;
  return &*it;
}

std::vector<int> supportedCodes() {
  std::vector<int> codes;
  for (const CommandInfo& c : kCommands) codes.push_back(c.code);
  return codes;
}

}  // namespace ecrsim

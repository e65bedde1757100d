// Documents: receipts and invoices of the 13xx commands, documents of the
// 10xx family, daily closing and the resume of an interrupted print.

#include <string>

#include "tools/ecrsim/commands.h"

namespace ecrsim {
namespace {

/// The largest amount in cents a document, and so one sale line, may reach:
/// what the register's eleven-digit totals hold. A sale past it is refused.
constexpr std::int64_t kMaxDocumentCents = 99'999'999'999;

bool isOneOf(int state, std::initializer_list<int> states) {
  for (int s : states) {
    if (s == state) return true;
  }
  return false;
}

// Invoices share the state kDocumentOpen, so the state alone does not tell the families apart; the
// flag does.
bool document10xxOpen(const RegisterState& st) {
  return st.fiscalState == kDocumentOpen && st.document.family10xx;
}

/// A document of the 13xx commands that a receipt closing command ends.
bool receiptLikeOpen(const RegisterState& st) {
  if (st.fiscalState == kDocumentOpen) return !st.document.family10xx;
  // Non-fiscal receipts and appendixes are left out on purpose of the numbering: their own closing
  // commands end them without using a number.
  return isOneOf(st.fiscalState,
                 {kReceiptOpen, kAwaitingPayment, kAwaitingClose, kSectionOpen, kPeriodicOpen});
}

// Replaces the whole document, so nothing of the previous one (sales, paid amount, voided or
// invoice flag) carries over. Flags beyond these arguments must be set after this call.
void startDocument(RegisterState& st, int state, int type, bool family10xx) {
  st.fiscalState = state;
  st.subState = 0;
  st.document = Document{};
  st.document.type = type;
  st.document.family10xx = family10xx;
}

/// Ends the open document: its sales go into the totals unless it was voided
/// (or printed in training), a receipt or invoice number is used up, and the
/// register is back in Monitor.
void finishDocument(RegisterState& st, bool numbered) {
  // A reference, not a copy: the document may be reset only after its last use below.
  const Document& doc = st.document;
  // Voiding and training keep only the totals unchanged; the document is still counted and may
  // still use a number.
  if (!doc.voided && !st.trainingMode) {
    HourTotal& hour = st.hours[static_cast<std::size_t>(st.currentHour % 24)];
    for (const Sale& sale : doc.sales) {
      const std::int64_t amount = sale.amount * sale.quantity;
      // The index is valid because addSale accepts only departments from 1 to the table's size.
      Department& dep = st.departments[static_cast<std::size_t>(sale.department - 1)];
      dep.period1.amount += amount;
      dep.period1.quantity += sale.quantity;
      dep.period2.amount += amount;
      dep.period2.quantity += sale.quantity;
      hour.sales += amount;
    }
    // One customer per document, however many sales it has; a document with text alone adds none.
    if (!doc.sales.empty()) ++hour.customers;
    // addSale raises total with each sale it stores, so this equals the sum of the amounts booked
    // above.
    st.dailyTotal += doc.total;
    st.grandTotal += doc.total;
  }
  ++st.printedDocuments;
  if (doc.voided) ++st.voidedDocuments;
  if (numbered) {
    if (doc.invoice) {
      ++st.invoiceNumber;
    } else {
      ++st.receiptNumber;
    }
  }
  st.fiscalState = kMonitor;
  st.subState = 0;
  st.document = Document{};
}

/// Adds a sale from fields: description, amount in cents (0: the
/// department's first price), quantity (default 1), department (default 1).
Fields addSale(RegisterState& st, const Command& c) {
  // Only a missing department means 1; an explicit 0 is refused.
  const std::int64_t dep = c.arg(4).empty() ? 1 : c.num(4);
  if (dep < 1 || dep > static_cast<std::int64_t>(st.departments.size())) {
    return c.reply(result::kBadArgument);
  }
  std::int64_t amount = c.num(2);
  if (amount < 0) return c.reply(result::kBadArgument);
  if (amount == 0) amount = st.departments[static_cast<std::size_t>(dep - 1)].prices[0];
  std::int64_t quantity = c.arg(3).empty() ? 1 : c.num(3);
  // Also keeps the division below from dividing by zero.
  if (quantity <= 0) quantity = 1;
  // The product is checked by division: it may not fit in 64 bits itself.
  if (amount > kMaxDocumentCents / quantity ||
      amount * quantity > kMaxDocumentCents - st.document.total) {
    // With quantity 3 the limit per piece is 33,333,333,333 cents, so 33,333,333,334 is refused.
    // Nothing has been stored yet, so a refused sale leaves the document as it was.
    return c.reply(result::kBadArgument);
  }
  // Keeps the price of one piece; finishDocument multiplies by the quantity again.
  st.document.sales.push_back({static_cast<int>(dep), amount, quantity});
  st.document.total += amount * quantity;
  st.document.lines.push_back(c.arg(1));
  return c.ok();
}

}  // namespace

Fields openDocument10xx(RegisterState& st, const Command& c, Effects&) {
  if (st.fiscalState != kMonitor) return c.reply(result::kWrongState);
  startDocument(st, kDocumentOpen, static_cast<int>(c.num(1)), true);
  return c.ok();
}

Fields documentLine10xx(RegisterState& st, const Command& c, Effects&) {
  if (!document10xxOpen(st)) return c.reply(result::kWrongState);
  // The other codes routed here, and 1030 passed on by closeDocument10xx, add only their text.
  if (c.code() == "1022") return addSale(st, c);
  st.document.lines.push_back(c.arg(1));
  return c.ok();
}

Fields voidDocument10xx(RegisterState& st, const Command& c, Effects&) {
  if (!document10xxOpen(st)) return c.reply(result::kWrongState);
  // Must be set before finishDocument, which reads it to leave the sales out of the totals.
  st.document.voided = true;
  finishDocument(st, true);
  return c.ok();
}

Fields closeDocument10xx(RegisterState& st, const Command& c, Effects& fx) {
  // Answered before the state check, so it succeeds even with no document open.
  if (c.arg(1) == "4") return c.ok();
  if (!document10xxOpen(st)) return c.reply(result::kWrongState);
  if (c.arg(1) != "1") return documentLine10xx(st, c, fx);
  finishDocument(st, true);
  return c.ok();
}

// Clears the daily figures only: the period 2 totals, the grand total and the invoice number run
// on across closings.
Fields dailyClosing(RegisterState& st, const Command& c, Effects&) {
  if (st.fiscalState != kMonitor && st.fiscalState != kFiscalReportOpen) {
    return c.reply(result::kWrongState);
  }
  ++st.closingCounter;
  st.receiptNumber = 0;
  st.dailyTotal = 0;
  for (Department& dep : st.departments) dep.period1 = PeriodTotal{};
  st.hours = {};
  st.fiscalState = kMonitor;
  st.subState = 0;
  st.document = Document{};
  return c.ok();
}

Fields resumePrint(RegisterState& st, const Command& c, Effects&) {
  // The pending print stays marked, so the resume can be sent again once the printer is ready.
  if (!st.printer.readyToPrint(st.model)) return c.reply(result::kNotReady);
  // A periodic receipt stopped by the paper end is finished by its resume.
  if (st.printToResume && st.fiscalState == kPeriodicOpen) finishDocument(st, true);
  st.printToResume = false;
  return c.ok();
}

Fields saleLine(RegisterState& st, const Command& c, Effects&) {
  if (st.fiscalState == kMonitor) {
    // Opened before the sale is checked, because addSale measures the limit against the open
    // document's total and stores into it.
    startDocument(st, kReceiptOpen, 1, false);
    Fields reply = addSale(st, c);
    // A refused first sale must not leave an empty receipt open. This goes back to Monitor without
    // finishDocument, so no number is used and no document is counted.
    if (reply[1] != result::kOk) startDocument(st, kMonitor, 0, false);
    return reply;
  }
  // A sale after a part payment reopens the receipt, and the amount already paid still counts:
  // total 1000, paid 400, then a sale of 500 leaves 1100 to pay.
  if (st.fiscalState == kAwaitingPayment) st.fiscalState = kReceiptOpen;
  if (st.fiscalState == kReceiptOpen ||
      (st.fiscalState == kDocumentOpen && !st.document.family10xx)) {
    return addSale(st, c);
  }
  return c.reply(result::kWrongState);
}

Fields textLine(RegisterState& st, const Command& c, Effects&) {
  if (st.fiscalState == kFiscalReportOpen) return c.reply(result::kWrongState);
  // In the other states the text joins whatever document is open.
  if (st.fiscalState == kMonitor) startDocument(st, kNonFiscalOpen, 2, false);
  st.document.lines.push_back(c.arg(1));
  return c.ok();
}

Fields payment(RegisterState& st, const Command& c, Effects&) {
  if (!isOneOf(st.fiscalState, {kReceiptOpen, kAwaitingPayment, kAwaitingClose}) &&
      !(st.fiscalState == kDocumentOpen && !st.document.family10xx)) {
    return c.reply(result::kWrongState);
  }
  const std::int64_t amount = c.num(1);
  const std::int64_t rest = st.document.total - st.document.paid;
  // Zero, a missing or a negative amount pays the rest. For a total of 1250, a payment of 500
  // leaves the receipt awaiting payment, and a following 0 pays 750 and closes it.
  st.document.paid += amount > 0 ? amount : rest;
  // Paying too much closes as well; the totals take the document's total, not the amount handed
  // over.
  if (st.document.paid >= st.document.total) {
    finishDocument(st, true);
  } else {
    st.fiscalState = kAwaitingPayment;
  }
  return c.ok();
}

Fields closeNonFiscal(RegisterState& st, const Command& c, Effects&) {
  if (st.fiscalState != kNonFiscalOpen) return c.reply(result::kWrongState);
  // No fiscal number is used up.
  finishDocument(st, false);
  return c.ok();
}

Fields closeReceipt(RegisterState& st, const Command& c, Effects&) {
  if (!receiptLikeOpen(st)) return c.reply(result::kWrongState);
  finishDocument(st, true);
  return c.ok();
}

Fields voidReceipt(RegisterState& st, const Command& c, Effects&) {
  if (!receiptLikeOpen(st) && st.fiscalState != kAppendixOpen) {
    return c.reply(result::kWrongState);
  }
  // Only marks the document. It stays open until a closing command reaches finishDocument, which
  // then skips the totals.
  st.document.voided = true;
  if (st.fiscalState != kDocumentOpen) st.fiscalState = kAwaitingClose;
  return c.ok();
}

Fields endPayment(RegisterState& st, const Command& c, Effects&) {
  // Tested first, so the report form is accepted in whatever state the register is in.
  if (!c.arg(1).empty()) return c.ok();  // the report form ("1329", type...)
  if (st.fiscalState == kAwaitingClose) return c.ok();
  if (!isOneOf(st.fiscalState, {kReceiptOpen, kAwaitingPayment})) {
    return c.reply(result::kWrongState);
  }
  // Settles the rest but, unlike payment, does not finish the document: totals and number change
  // only when closeReceipt follows.
  st.document.paid = st.document.total;
  st.fiscalState = kAwaitingClose;
  return c.ok();
}

Fields closeAppendix(RegisterState& st, const Command& c, Effects&) {
  if (st.fiscalState != kAppendixOpen) return c.reply(result::kWrongState);
  finishDocument(st, false);
  return c.ok();
}

Fields closeSection(RegisterState& st, const Command& c, Effects&) {
  // Accepted with no effect: the document stays open for closeReceipt. This has to precede the
  // test below, which would refuse its state.
  if (st.fiscalState == kDocumentOpen && !st.document.family10xx) return c.ok();
  if (st.fiscalState != kSectionOpen) return c.reply(result::kWrongState);
  finishDocument(st, false);
  return c.ok();
}

Fields openInvoice(RegisterState& st, const Command& c, Effects&) {
  if (st.fiscalState != kMonitor) return c.reply(result::kWrongState);
  const std::int64_t type = c.arg(2).empty() ? 1 : c.num(2);
  startDocument(st, kDocumentOpen, static_cast<int>(type), false);
  // Set after startDocument, which clears it. It makes finishDocument advance the invoice number
  // instead of the receipt number.
  st.document.invoice = true;
  return c.ok();
}

}  // namespace ecrsim

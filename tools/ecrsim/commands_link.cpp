// Commands of the link: session, identification, versions, status, value
// tables, information reads, drawer and beep.

#include <cstdio>
#include <string>

#include "tools/ecrsim/commands.h"

namespace ecrsim {
namespace {

// The width is a minimum and nothing is cut off: padded(7, 4) gives "0007", while padded(12345, 4)
// gives "12345". The cast makes the argument match %lld on platforms where std::int64_t is not
// long long.
std::string padded(std::int64_t value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(value));
  return buf;
}

/// Tables of "1090": a selector whose remainder by 3 is 1 writes the table
/// that follows it (1 -> 2 flags, 4 -> 5 numbers, 7 -> 8 registers, 10 -> 11
/// descriptions); every other selector reads the table of its own number.
bool isWriteSelector(std::int64_t selector) {
  return selector > 0 && selector % 3 == 1;
}

// Looks at live state first and at the stored table only afterwards, so for the ids named here an
// entry in st.values under the same key is not what a read returns. An id found in neither place
// still gets an answer, never an error.
std::string readValue(const RegisterState& st, int table, int id) {
  if (table == 2 && id == 133) return st.trainingMode ? "1" : "0";
  if (table == 5 && id == 10161) return std::to_string(st.model.language);
  // The state keeps the last number used and the reply gives the next one: with invoiceNumber 12
  // the answer is "13". invoiceNumber() below adds 1 in the same way, so the two must change
  // together.
  if (table == 8 && (id == 3 || id == 5)) return std::to_string(st.invoiceNumber + 1);
  if (table == 8 && id == 1) return std::to_string(st.receiptNumber);
  if (table == 8 && id == 2) return std::to_string(st.closingCounter);
  auto it = st.values.find({table, id});
  if (it != st.values.end()) return it->second;
  // Table 11 holds descriptions, whose default is an empty text; the other tables default to zero.
  return table == 11 ? "" : "0";
}

}  // namespace

Fields plainOk(RegisterState&, const Command& c, Effects&) {
  return c.ok();
}

Fields versionRead(RegisterState& st, const Command& c, Effects&) {
  const std::int64_t n = c.num(1);
  // Release 7 is kept in its own model field, not in the versions map, and the control command
  // "version 7" writes that same field.
  if (n == 7) return c.ok({c.arg(1), st.model.firmwareRelease, ""});
  auto it = st.model.versions.find(static_cast<int>(n));
  // An unknown number is still a success: it is echoed with an empty version and an empty date.
  if (it == st.model.versions.end()) return c.ok({c.arg(1), "", ""});
  return c.ok({c.arg(1), it->second.version, it->second.date});
}

Fields printerDetail(RegisterState& st, const Command& c, Effects&) {
  return c.ok({"0", std::to_string(st.printer.detailCode(st.model))});
}

Fields journalKind(RegisterState& st, const Command& c, Effects&) {
  if (c.arg(1) == "18") return c.ok({"18", st.model.electronicJournal ? "0" : "1"});
  return c.ok({c.arg(1), "0"});
}

Fields keyRotation(RegisterState& st, const Command& c, Effects& fx) {
  // Any argument other than 1 counts as leaving the com position. The state change, the queued 514
  // event and the ok reply belong together, so the caller sees both the answer and the event.
  const bool toCom = c.num(1) == 1;
  st.keyInCom = toCom;
  fx.events.push_back({"514", toCom ? "1" : "2"});
  return c.ok();
}

Fields session(RegisterState& st, const Command& c, Effects&) {
  if (c.arg(1) == "1") {
    st.sessionOpen = true;
    return c.ok({st.model.session550});
  }
  if (c.arg(1) == "2") {
    st.sessionOpen = false;
    return c.ok();
  }
  // Only "1" and "2" are known; any other argument is refused and leaves sessionOpen as it was.
  return c.reply(result::kBadArgument);
}

Fields beep(RegisterState& st, const Command& c, Effects&) {
  ++st.beeps;
  return c.ok();
}

Fields openDrawer(RegisterState& st, const Command& c, Effects&) {
  st.drawerOpen = true;
  ++st.drawerOpenings;
  return c.ok();
}

Fields infoRead(RegisterState& st, const Command& c, Effects&) {
  const std::string& sub = c.arg(1);
  if (sub == "1") return c.ok({sub, st.model.serial});
  if (sub == "2") return c.ok({sub, st.model.identification});
  if (sub == "6") return c.ok({sub, st.model.country});
  // The receipt number is padded here (7 becomes "0007"), while table 8 id 1 gives the same
  // counter unpadded.
  if (sub == "10") return c.ok({sub, c.arg(2), padded(st.receiptNumber, 4)});
  if (sub == "19") return c.ok({sub, c.arg(2), std::to_string(st.journalSpaceLeft)});
  return c.ok({sub, "0"});
}

Fields status(RegisterState& st, const Command& c, Effects&) {
  return c.ok({std::to_string(st.fiscalState), std::to_string(st.subState),
               st.printer.statusString(st.model)});
}

Fields rtQuery(RegisterState& st, const Command& c, Effects&) {
  return c.ok({st.model.rt ? "1" : "0"});
}

Fields valueTable(RegisterState& st, const Command& c, Effects&) {
  const std::int64_t selector = c.num(1);
  // The raw texts are tested for being empty as well as the number for its range, so a missing id
  // is refused instead of being read as some id.
  if (c.arg(1).empty() || c.arg(2).empty() || selector <= 0) {
    return c.reply(result::kBadArgument);
  }
  const int id = static_cast<int>(c.num(2));
  if (isWriteSelector(selector)) {
    // Selector 1 writes table 2, selector 4 table 5. Storing under the read number is what lets a
    // later read with selector 2 or 5 find the value.
    const int table = static_cast<int>(selector + 1);
    const std::string& value = c.arg(3);
    // readValue() answers flag 133 from trainingMode, so without this line a written flag would
    // not show up in a read. Any value but "1" turns training off.
    if (table == 2 && id == 133) st.trainingMode = value == "1";
    st.values[{table, id}] = value;
    return c.ok({c.arg(1), c.arg(2), value});
  }
  return c.ok({c.arg(1), c.arg(2), readValue(st, static_cast<int>(selector), id)});
}

Fields openDocumentType(RegisterState& st, const Command& c, Effects&) {
  // Any state other than kMonitor counts as an open document. In kMonitor the type is forced to 0,
  // so one left over in st.document does not show.
  const bool open = st.fiscalState != kMonitor;
  return c.ok({open ? "1" : "0", std::to_string(open ? st.document.type : 0)});
}

Fields registerInfo(RegisterState& st, const Command& c, Effects&) {
  const std::string& sub = c.arg(1);
  if (sub == "3") return c.ok({sub, st.model.serial});
  return c.ok({sub, std::to_string(st.closingCounter)});
}

Fields invoiceNumber(RegisterState& st, const Command& c, Effects&) {
  return c.ok({c.arg(1), c.arg(2), std::to_string(st.invoiceNumber + 1)});
}

Fields rtTable(RegisterState& st, const Command& c, Effects&) {
  const std::string& sub = c.arg(1);
  if (sub == "18") {
    const std::int64_t n = c.num(2);
    return c.ok({sub, "SERVIZIO " + std::to_string(n), "0"});
  }
  if (sub == "2") return c.ok({sub, st.model.serial, std::to_string(st.closingCounter)});
  if (sub == "6") {
    // The closing in progress is one past the last finished one: closingCounter 12 and
    // receiptNumber 7 give "0013-0007".
    return c.ok(
        {sub, c.arg(2), padded(st.closingCounter + 1, 4) + "-" + padded(st.receiptNumber, 4)});
  }
  return c.ok({sub, "0"});
}

}  // namespace ecrsim

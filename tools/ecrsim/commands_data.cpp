// Data kept in the register's memory: management reports read line by line,
// the department table, the RT rows and the hourly totals.

#include <string>

#include "tools/ecrsim/commands.h"

namespace ecrsim {
namespace {

/// Report lines travel with two trailing characters that the bridge strips.
constexpr const char* kLineEnd = "  ";

// Strips blanks only, not tabs; a text of nothing but blanks becomes "".
std::string trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

/// The reply with the request's fields 1 to 5 echoed as fields 3 to 7, so
/// that the data starts at reply index 7.
Fields echoedReply(const Command& c) {
  Fields reply = c.ok();
  // arg() gives "" for a field that was not sent, so a short request still leaves the data at its
  // fixed index.
  for (std::size_t i = 1; i <= 5; ++i) reply.push_back(c.arg(i));
  return reply;
}

const char* vatRate(std::int64_t row) {
  switch (row) {
    case 1:
      return "22.00";
    case 2:
      return "10.00";
    case 3:
      return "5.00";
    case 4:
      return "4.00";
    // Rows 5 to 17 of rtRow end here: they carry a nature code instead of a rate.
    default:
      return "0.00";
  }
}

}  // namespace

Fields reportRead(RegisterState& st, const Command& c, Effects&) {
  if (!c.arg(1).empty()) {
    const std::string id = trimmed(c.arg(1));
    // Refused before the position is touched, so an unknown id does not disturb a reading in
    // progress.
    if (st.reports.find(id) == st.reports.end()) return c.reply(result::kBadArgument);
    st.readingReport = id;
    st.readingLine = 0;
  }
  // Looked up again on every request, as no report may have been chosen yet or the one being read
  // may have been deleted.
  auto it = st.reports.find(st.readingReport);
  if (it == st.reports.end()) return c.reply(result::kBadArgument);
  const std::vector<std::string>& lines = it->second;
  if (st.readingLine >= lines.size()) return c.ok({"0", kLineEnd});
  // The cut leaves room for the two trailing blanks within kMaxFieldLength. The position advances
  // here, so the test below asks about the next line: reading the third of three lines makes it 3,
  // and the reply says "0".
  std::string line = lines[st.readingLine++].substr(0, kMaxFieldLength - 2);
  const bool more = st.readingLine < lines.size();
  return c.ok({more ? "1" : "0", line + kLineEnd});
}

Fields reportDelete(RegisterState& st, const Command& c, Effects&) {
  const std::string id = trimmed(c.arg(1));
  if (st.reports.erase(id) == 0) return c.reply(result::kBadArgument);
  // Without this, a new report under the same id would be continued from the old line.
  if (st.readingReport == id) st.readingReport.clear();
  return c.ok();
}

Fields departmentRow(RegisterState& st, const Command& c, Effects&) {
  const std::int64_t n = c.num(3);
  // Rows count from 1. A missing number reads as 0 and ends the table too, and this check comes
  // before the type is looked at.
  if (n < 1 || n > static_cast<std::int64_t>(st.departments.size())) {
    return c.reply(result::kEndOfTable);
  }
  const Department& dep = st.departments[static_cast<std::size_t>(n - 1)];
  const std::int64_t type = c.num(4);
  Fields reply = echoedReply(c);
  if (type == 1) {
    reply.push_back(dep.description);
    for (std::int64_t price : dep.prices) reply.push_back(std::to_string(price));
    reply.push_back(std::to_string(dep.vatLink));
    reply.push_back("");
    reply.push_back(std::to_string(dep.group));
    reply.insert(reply.end(), 8, "0");  // flags .. minimum stock, indexes 15..22
    return reply;
  }
  if (type == 2 || type == 3) {
    const PeriodTotal& t = type == 2 ? dep.period1 : dep.period2;
    reply.push_back(std::to_string(t.amount));
    reply.push_back(std::to_string(t.quantity));
    // Indexes 9 to 87 are 79 fields.
    reply.insert(reply.end(), 79, "0");  // indexes 9..87
    return reply;
  }
  return c.reply(result::kBadArgument);
}

Fields rtRow(RegisterState&, const Command& c, Effects&) {
  const std::int64_t n = c.num(3);
  if (n < 1 || n > 17) return c.reply(result::kEndOfTable);
  Fields reply = echoedReply(c);
  reply.push_back("");
  reply.push_back(std::to_string(n));
  reply.push_back(vatRate(n));
  // Rows 1 to 4 have a rate and no nature; row 5 gives "N1" and row 17 "N13".
  reply.push_back(n <= 4 ? "" : "N" + std::to_string(n - 4));
  reply.insert(reply.end(), 3, "0");
  return reply;
}

Fields hourRow(RegisterState& st, const Command& c, Effects&) {
  const std::int64_t h = c.num(3);
  if (h < 1 || h > 24) return c.reply(result::kEndOfTable);
  // Row 1 is the hour from 0 to 1, index 0. finishDocument books by currentHour, so a sale made at
  // 14 appears in row 15.
  const HourTotal& t = st.hours[static_cast<std::size_t>(h - 1)];
  Fields reply = echoedReply(c);
  reply.push_back(std::to_string(t.sales));
  reply.push_back(std::to_string(t.customers));
  return reply;
}

}  // namespace ecrsim

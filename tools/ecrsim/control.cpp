/*
 * Turns a line of text into a change of a Register. applyControl() splits the line into Args,
 * finds the first word in the commands() table and runs that entry's action, which checks the
 * words it needs before it touches the register and returns a ControlOutcome with either success
 * or the reason for refusal. Commands with one simple argument get their action from a builder
 * such as switchAction() or textAction(); the longer forms have a function of their own.
 * controlHelp() prints the same table, so an entry added there is both runnable and listed.
 */
#include "tools/ecrsim/control.h"

#include <charconv>
#include <functional>
#include <optional>
#include <vector>

#include "tools/ecrsim/commands.h"

namespace ecrsim {
namespace {

/// The words of a control line, with where each starts so that a command
/// can take the rest of the line verbatim.
class Args {
 public:
  // Fills words_ and starts_ in step: " paper  out" gives the words "paper" and "out" with starts
  // 1 and 8. line_ is only a view, so the caller's text must stay alive as long as this object.
  explicit Args(std::string_view line) : line_(line) {
    std::size_t p = 0;
    while (p < line.size()) {
      while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
      // Blanks at the end of the line bring p to the end with no word left; without this break an
      // empty word would be stored.
      if (p >= line.size()) break;
      std::size_t e = p;
      while (e < line.size() && line[e] != ' ' && line[e] != '\t') ++e;
      words_.emplace_back(line.substr(p, e - p));
      starts_.push_back(p);
      p = e;
    }
  }
  std::size_t size() const { return words_.size(); }
  // The index is not checked, so callers compare with size() first.
  const std::string& operator[](std::size_t i) const { return words_[i]; }
  /// The line from word i to its end, trailing blanks dropped; "" past it.
  std::string rest(std::size_t i) const {
    if (i >= words_.size()) return "";
    // Cuts from the original line instead of joining the words, so runs of blanks inside the text
    // survive.
    std::string s(line_.substr(starts_[i]));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
  }
  /// Takes a trailing count ("x3", "once") off the words; -1 when none.
  int takeCount() {
    // A lone word is the command name and is never taken as a count, so a[0] stays valid after
    // this call.
    if (words_.size() < 2) return -1;
    const std::string& last = words_.back();
    int count = -1;
    if (last == "once") {
      count = 1;
    } else if (last.size() > 1 && last[0] == 'x') {
      int n = 0;
      auto [ptr, ec] = std::from_chars(last.data() + 1, last.data() + last.size(), n);
      // The digits must fill the rest of the word and be positive. "x3" gives 3, but "x0", "x3a"
      // or a number too large for int is no count and stays among the words, where the command
      // treats it as an ordinary argument.
      if (ec != std::errc() || ptr != last.data() + last.size() || n <= 0) return -1;
      count = n;
    } else {
      return -1;
    }
    // Both vectors shrink together to keep their indexes aligned. line_ is not shortened, so
    // rest() would still include the count word after this; rule() therefore works from the single
    // words.
    words_.pop_back();
    starts_.pop_back();
    return count;
  }

 private:
  std::string_view line_;
  std::vector<std::string> words_;
  std::vector<std::size_t> starts_;
};

ControlOutcome fail(std::string why) {
  return {false, std::move(why)};
}
// A default ControlOutcome already means success with no message.
ControlOutcome done() {
  return {};
}

// Accepts a word only if all of it is a number that fits an int: "12a", "+5" and "" give nullopt.
// "-5" is accepted, so callers that need a range must check it themselves.
std::optional<int> toInt(const std::string& s) {
  int v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<bool> toSwitch(const std::string& s, const char* on, const char* off) {
  if (s == on) return true;
  if (s == off) return false;
  return std::nullopt;
}

std::optional<int> toLevel(const std::string& s) {
  if (s == "ok") return kLevelOk;
  if (s == "near") return kLevelNearEnd;
  // "end" is accepted as a second word for "out", though the usage texts name only "out".
  if (s == "out" || s == "end") return kLevelEnd;
  if (s == "none") return kLevelAbsent;
  return std::nullopt;
}

using Action = std::function<ControlOutcome(Register&, Args&)>;

// One row of the command table. The name is matched against the first word of a line, usage and
// help are read only by controlHelp(), and the action receives all the words, its own name
// included as a[0].
struct ControlCommand {
  const char* name;
  const char* usage;
  const char* help;
  Action action;
};

/// A command taking one on/off-like word that sets a flag.
Action switchAction(const char* on, const char* off, std::function<void(Register&, bool)> set) {
  // The lambda outlives this call inside the command table, so it copies its captures. on and off
  // are copied as pointers, which therefore must point to text that lives as long as the table, as
  // string literals do.
  return [=](Register& reg, Args& a) {
    if (a.size() != 2) return fail("one word expected");
    std::optional<bool> v = toSwitch(a[1], on, off);
    if (!v) return fail(std::string("expected ") + on + " or " + off);
    set(reg, *v);
    return done();
  };
}

/// A command taking one level word (ok, near, out, none).
Action levelAction(std::function<void(Register&, int)> set) {
  return [=](Register& reg, Args& a) {
    if (a.size() != 2) return fail("one level expected");
    // The word is checked before the setter runs, so a wrong level leaves the register untouched.
    std::optional<int> v = toLevel(a[1]);
    if (!v) return fail("expected ok, near, out or none");
    set(reg, *v);
    return done();
  };
}

/// A command taking the rest of the line as text; a text in double quotes
/// keeps its blanks ("\"ECR X \"" ends in a blank).
Action textAction(std::function<void(Register&, const std::string&)> set) {
  return [=](Register& reg, Args& a) {
    // rest() has already dropped the trailing blanks, so a closing quote is the last character
    // even when blanks follow it. With no text after the command name the setter gets an empty
    // string.
    std::string text = a.rest(1);
    // The length test keeps a single quote character from being taken as both the opening and the
    // closing one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
      text = text.substr(1, text.size() - 2);
    }
    set(reg, text);
    return done();
  };
}

/// A command taking one whole number.
Action numberAction(std::function<void(Register&, int)> set) {
  return [=](Register& reg, Args& a) {
    // Any int passes, negative ones too. A command with a range, such as "hour", checks it in an
    // action of its own.
    std::optional<int> v = a.size() == 2 ? toInt(a[1]) : std::nullopt;
    if (!v) return fail("one whole number expected");
    set(reg, *v);
    return done();
  };
}

// Reads the optional words by position, with i pointing at the next unread one. "fiscal 48 23 7"
// gives sub 23 and type 7, while "fiscal 48 10xx" leaves sub at 0 and type at -1 and sets only the
// family flag. The register is called once, after every word has been accepted.
ControlOutcome fiscal(Register& reg, Args& a) {
  if (a.size() < 2) return fail("fiscal STATE [SUB] [TYPE] [10xx]");
  std::optional<int> state = toInt(a[1]);
  if (!state || *state < 40 || *state > 49) return fail("fiscal state 40..49 expected");
  int sub = 0;
  int type = -1;
  bool family10xx = false;
  std::size_t i = 2;
  // The marker is tested before the number is parsed, which lets "10xx" follow directly after the
  // state or the sub-state.
  if (i < a.size() && a[i] != "10xx") {
    std::optional<int> v = toInt(a[i++]);
    if (!v) return fail("sub-state must be a number");
    sub = *v;
  }
  if (i < a.size() && a[i] != "10xx") {
    std::optional<int> v = toInt(a[i++]);
    if (!v) return fail("document type must be a number");
    type = *v;
  }
  if (i < a.size() && a[i] == "10xx") {
    family10xx = true;
    ++i;
  }
  // Any word left over refuses the line: "fiscal 48 1 2 3" stops with "unexpected word 3".
  if (i != a.size()) return fail("unexpected word " + a[i]);
  reg.setFiscalState(*state, sub, type, family10xx);
  return done();
}

ControlOutcome printer(Register& reg, Args& a) {
  if (a.size() != 2) return fail("printer STATUS|auto");
  if (a[1] == "auto") {
    // Without an override the reported status again follows the paper, cover and other printer
    // fields.
    reg.state().printer.override.reset();
  } else {
    reg.state().printer.override = a[1];
  }
  return done();
}

ControlOutcome model(Register& reg, Args& a) {
  if (a.size() != 2) return fail("model NAME");
  // The profile is looked up before anything is set, so an unknown name leaves the current model
  // in place.
  std::optional<ModelProfile> p = findProfile(a[1]);
  if (!p) return fail("unknown model " + a[1]);
  reg.setModel(*p);
  return done();
}

ControlOutcome feature(Register& reg, Args& a) {
  if (a.size() != 3) return fail("feature rt|ej|cartridge|clam|slip on|off");
  std::optional<bool> on = toSwitch(a[2], "on", "off");
  if (!on) return fail("expected on or off");
  // A reference into the register's state, so the assignments below change the model in use at
  // once.
  ModelProfile& m = reg.state().model;
  if (a[1] == "rt") {
    m.rt = *on;
  } else if (a[1] == "ej") {
    m.electronicJournal = *on;
  } else if (a[1] == "cartridge") {
    m.cartridgeSensor = *on;
  } else if (a[1] == "clam") {
    m.clamSensor = *on;
  } else if (a[1] == "slip") {
    m.slipPrinter = *on;
    // The paper level follows the feature: a slip printer switched on starts with paper, one
    // switched off reports it as absent. A "slip" command given earlier is overwritten by this.
    reg.state().printer.slipPaper = *on ? kLevelOk : kLevelAbsent;
  } else {
    return fail("unknown feature " + a[1]);
  }
  return done();
}

ControlOutcome version(Register& reg, Args& a) {
  std::optional<int> n = a.size() >= 3 ? toInt(a[1]) : std::nullopt;
  if (!n) return fail("version N TEXT [| DATE]");
  // The text may contain blanks, so it is taken as the rest of the line and split only at the
  // first bar. "version 3 A1 | B2" stores version "A1" and date "B2"; without a bar the date is
  // empty.
  const std::string text = a.rest(2);
  const std::size_t bar = text.find('|');
  // versionRead() answers number 7 from firmwareRelease, so the text has to go there. No date is
  // split off in this case, and a bar stays part of the text.
  if (*n == 7) {
    reg.state().model.firmwareRelease = text;
  } else if (bar == std::string::npos) {
    reg.state().model.versions[*n] = {text, ""};
  } else {
    std::string v = text.substr(0, bar);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    std::string d = text.substr(bar + 1);
    while (!d.empty() && d.front() == ' ') d.erase(0, 1);
    reg.state().model.versions[*n] = {v, d};
  }
  return done();
}

ControlOutcome counter(Register& reg, Args& a) {
  std::optional<int> v = a.size() == 3 ? toInt(a[2]) : std::nullopt;
  if (!v || *v < 0) return fail("counter receipt|invoice|closing N");
  RegisterState& st = reg.state();
  if (a[1] == "receipt") {
    st.receiptNumber = *v;
  } else if (a[1] == "invoice") {
    // This sets the last number used, so reads answer one more: after "counter invoice 12" they
    // give 13.
    st.invoiceNumber = *v;
  } else if (a[1] == "closing") {
    st.closingCounter = *v;
  } else {
    return fail("unknown counter " + a[1]);
  }
  return done();
}

ControlOutcome value(Register& reg, Args& a) {
  std::optional<int> table = a.size() >= 3 ? toInt(a[1]) : std::nullopt;
  std::optional<int> id = a.size() >= 3 ? toInt(a[2]) : std::nullopt;
  if (!table || !id) return fail("value TABLE ID TEXT");
  // TABLE is the number used for reading (2, 5, 8, 11), not the write selector before it. With no
  // text after the id, rest(3) is empty and an empty value is stored.
  reg.state().values[{*table, *id}] = a.rest(3);
  return done();
}

ControlOutcome report(Register& reg, Args& a) {
  if (a.size() < 2) return fail("report ID [LINE|LINE...]");
  // An ID alone deletes the report, and deleting one that does not exist is also a success.
  if (a.size() == 2) {
    reg.state().reports.erase(a[1]);
    return done();
  }
  std::vector<std::string> lines;
  const std::string text = a.rest(2);
  std::size_t p = 0;
  // Runs once per bar and once more for the tail. "PRIMA|SECONDA" is cut at 5, p moves to 6, and
  // the second pass finds no bar and ends. Two bars in a row give an empty line, and so does a bar
  // at the very end.
  while (true) {
    const std::size_t bar = text.find('|', p);
    lines.push_back(text.substr(p, bar == std::string::npos ? std::string::npos : bar - p));
    if (bar == std::string::npos) break;
    p = bar + 1;
  }
  reg.state().reports[a[1]] = std::move(lines);
  return done();
}

ControlOutcome department(Register& reg, Args& a) {
  std::optional<int> n = a.size() >= 4 ? toInt(a[1]) : std::nullopt;
  std::optional<int> price = a.size() >= 4 ? toInt(a[2]) : std::nullopt;
  std::optional<int> vat = a.size() >= 4 ? toInt(a[3]) : std::nullopt;
  if (!n || !price || !vat || *n < 1 || *n > 999) {
    return fail("department N PRICE-CENTS VAT [DESCRIPTION]");
  }
  auto& deps = reg.state().departments;
  // The list only grows here. Programming department 5 when there are 3 also creates number 4,
  // with the default values of Department.
  if (static_cast<int>(deps.size()) < *n) deps.resize(static_cast<std::size_t>(*n));
  // Departments count from 1 and the vector from 0. Only the first price, the VAT link and the
  // description are written; other fields of an existing department, such as its totals, are kept.
  Department& d = deps[static_cast<std::size_t>(*n - 1)];
  d.prices[0] = *price;
  d.vatLink = *vat;
  // Leaving the description out does not keep the old one; it is replaced by the default, for
  // example "REPARTO 5".
  d.description = a.size() > 4 ? a.rest(4) : "REPARTO " + std::to_string(*n);
  return done();
}

ControlOutcome departments(Register& reg, Args& a) {
  std::optional<int> n = a.size() == 2 ? toInt(a[1]) : std::nullopt;
  if (!n || *n < 0 || *n > 999) return fail("departments N (0..999)");
  auto& deps = reg.state().departments;
  const std::size_t old = deps.size();
  deps.resize(static_cast<std::size_t>(*n));
  // Starts at the old size, so existing departments keep their data and only new ones get
  // defaults. Going from 3 to 5 adds "REPARTO 4" at 400 cents and "REPARTO 5" at 500. When the
  // list shrinks, the loop does not run and the departments at the end are lost with their totals.
  for (std::size_t i = old; i < deps.size(); ++i) {
    deps[i].description = "REPARTO " + std::to_string(i + 1);
    deps[i].prices[0] = 100 * static_cast<std::int64_t>(i + 1);
  }
  return done();
}

ControlOutcome departmentTotal(Register& reg, Args& a) {
  std::optional<int> n = a.size() == 5 ? toInt(a[1]) : std::nullopt;
  std::optional<int> period = a.size() == 5 ? toInt(a[2]) : std::nullopt;
  std::optional<int> amount = a.size() == 5 ? toInt(a[3]) : std::nullopt;
  std::optional<int> quantity = a.size() == 5 ? toInt(a[4]) : std::nullopt;
  auto& deps = reg.state().departments;
  // Unlike department(), this never extends the list, so a number past its end is refused. The
  // optionals are tested first because the later terms dereference them.
  if (!n || !period || !amount || !quantity || *n < 1 || *n > static_cast<int>(deps.size()) ||
      (*period != 1 && *period != 2)) {
    return fail("department-total N 1|2 AMOUNT-CENTS QUANTITY (N a programmed department)");
  }
  Department& d = deps[static_cast<std::size_t>(*n - 1)];
  (*period == 1 ? d.period1 : d.period2) = {*amount, *quantity};
  return done();
}

ControlOutcome hourTotal(Register& reg, Args& a) {
  std::optional<int> h = a.size() == 4 ? toInt(a[1]) : std::nullopt;
  std::optional<int> sales = a.size() == 4 ? toInt(a[2]) : std::nullopt;
  std::optional<int> customers = a.size() == 4 ? toInt(a[3]) : std::nullopt;
  if (!h || !sales || !customers || *h < 1 || *h > 24) {
    return fail("hour-total H SALES-CENTS CUSTOMERS (H 1..24: from H - 1 to H o'clock)");
  }
  // H names the end of the hour and the index its start: "hour-total 24" fills hours[23], the
  // stretch from 23 to 24 o'clock. The new figures replace the old ones and are not added to them.
  reg.state().hours[static_cast<std::size_t>(*h - 1)] = {*sales, *customers};
  return done();
}

/// delay / silent / twice / result / drop-on.
ControlOutcome rule(Register& reg, Args& a) {
  // The count comes off first, so the size checks below see the same number of words with or
  // without it: "delay 1033 250 x2" is three words again. It is -1 when none is given. A last
  // field of "result" that looks like "x2" or "once" is taken as the count too.
  const int count = a.takeCount();
  const std::string& verb = a[0];
  if (a.size() < 2) return fail(verb + " CODE|all ...");
  const std::string& code = a[1];
  if (verb == "delay") {
    std::optional<int> ms = a.size() == 3 ? toInt(a[2]) : std::nullopt;
    if (!ms || *ms < 0) return fail("delay CODE|all MS [xN|once]");
    reg.delay(code, *ms, count);
  } else if (verb == "result") {
    if (a.size() < 3) return fail("result CODE|all VALUE [FIELD...] [xN|once]");
    Fields extra;
    // Words are split at blanks and so can never be empty; a pair of double quotes stands for an
    // empty field.
    for (std::size_t i = 3; i < a.size(); ++i) extra.push_back(a[i] == "\"\"" ? "" : a[i]);
    reg.forceResult(code, a[2], count, std::move(extra));
  } else if (a.size() != 2) {
    // The verbs other than delay and result take just a code, so this one check covers the
    // branches after it.
    return fail(verb + " CODE|all [xN|once]");
  } else if (verb == "silent") {
    reg.silent(code, count);
  } else if (verb == "twice") {
    reg.twice(code, count);
  } else {
    // This last branch takes every verb not named above. A new verb routed here from commands()
    // needs a branch of its own, or it will drop the link.
    reg.dropOn(code, count);
  }
  return done();
}

ControlOutcome event(Register& reg, Args& a) {
  if (a.size() < 2) return fail("event CODE [FIELD...]");
  // With at most one code, 414 goes through drawerKey(), which gets nullopt when the line names no
  // code. With more words it is sent as a plain frame like any other event.
  if (a[1] == "414" && a.size() <= 3) {
    reg.drawerKey(a.size() == 3 ? std::optional<std::string>(a[2]) : std::nullopt);
    return done();
  }
  Fields fields;
  // Starts at 1, so the event code itself becomes the first field of the frame.
  for (std::size_t i = 1; i < a.size(); ++i) fields.push_back(a[i] == "\"\"" ? "" : a[i]);
  for (const std::string& f : fields) {
    // All fields are checked before sendEvent(), so a refused line queues nothing. The limit is
    // written out in this message and in the test, and both must follow a change of
    // kMaxFieldLength.
    if (f.size() > kMaxFieldLength) return fail("field longer than 223 characters");
  }
  reg.sendEvent(fields);
  return done();
}

ControlOutcome show(Register& reg, Args&) {
  const RegisterState& st = reg.state();
  std::string s = "model " + st.model.name + " (" + st.model.identification + ")";
  s += "; fiscal " + std::to_string(st.fiscalState) + "/" + std::to_string(st.subState);
  s += "; printer " + st.printer.statusString(st.model);
  s += "; key " + std::string(st.keyInCom ? "com" : "off");
  s += "; receipt " + std::to_string(st.receiptNumber);
  s += "; Z " + std::to_string(st.closingCounter);
  s += "; drawer " + std::string(st.drawerOpen ? "open" : "closed");
  s += "; training " + std::string(st.trainingMode ? "on" : "off");
  s += "; rules " + std::to_string(reg.rules().rules().size());
  s += "; voided " + std::to_string(st.voidedDocuments);
  return {true, s};
}

// The table is built on the first call and shared from then on. Its order is the order of the help
// text. Since applyControl() takes the first match, a second entry with the same name would never
// run. The five scripting verbs share rule(), which tells them apart by a[0].
const std::vector<ControlCommand>& commands() {
  static const std::vector<ControlCommand> all = {
      {"model", "NAME", "be a built-in profile: basic, rt, cartridge, intl, session", model},
      {"identification", "TEXT", "model identification text (\"1302\" \"2\")",
       textAction([](Register& r, const std::string& t) { r.state().model.identification = t; })},
      {"country", "TEXT", "country text (\"1302\" \"6\")",
       textAction([](Register& r, const std::string& t) { r.state().model.country = t; })},
      {"language", "N", "register language code (number 10161)",
       numberAction([](Register& r, int v) { r.state().model.language = v; })},
      {"firmware", "TEXT", "application release (\"002\" \"7\")",
       textAction([](Register& r, const std::string& t) { r.state().model.firmwareRelease = t; })},
      {"version", "N TEXT [| DATE]", "answer of the version read \"002\" N", version},
      {"serial", "TEXT", "fiscal serial number",
       textAction([](Register& r, const std::string& t) { r.state().model.serial = t; })},
      {"feature", "rt|ej|cartridge|clam|slip on|off", "switch a model feature", feature},
      {"drawer-codes", "CODE...", "drawer-key event codes of the model",
       [](Register& r, Args& a) {
         // The new list replaces the old one, so the command with no codes leaves it empty.
         r.state().model.drawerKeyCodes.clear();
         for (std::size_t i = 1; i < a.size(); ++i) r.state().model.drawerKeyCodes.push_back(a[i]);
         return done();
       }},
      {"session550", "TEXT", "field 3 of the session reply (\"1\": nothing to close)",
       textAction([](Register& r, const std::string& t) { r.state().model.session550 = t; })},
      {"fiscal", "STATE [SUB] [TYPE] [10xx]", "fiscal state 40..49 with an open document", fiscal},
      {"printer", "STATUS|auto", "report this 12-character printer status verbatim", printer},
      {"paper", "ok|near|out", "receipt paper",
       levelAction([](Register& r, int v) { r.state().printer.receiptPaper = v; })},
      {"journal-paper", "ok|near|out", "journal paper",
       levelAction([](Register& r, int v) { r.state().printer.journalPaper = v; })},
      {"slip", "ok|out|none", "slip paper",
       levelAction([](Register& r, int v) { r.state().printer.slipPaper = v; })},
      {"cartridge", "ok|near|out", "cartridge",
       levelAction([](Register& r, int v) { r.state().printer.cartridge = v; })},
      {"cover", "open|closed", "printer cover",
       switchAction("open", "closed",
                    [](Register& r, bool v) { r.state().printer.coverOpen = v; })},
      {"clam", "open|closed", "second cover",
       switchAction("open", "closed", [](Register& r, bool v) { r.state().printer.clamOpen = v; })},
      {"ej", "open|closed", "electronic journal",
       switchAction("open", "closed",
                    [](Register& r, bool v) { r.state().printer.journalOpen = v; })},
      {"key", "com|off", "key position; sends event 514 1 or 2",
       switchAction("com", "off", [](Register& r, bool v) { r.setKeyInCom(v); })},
      {"power", "on|off", "switch off (event 514 99, then silence) or on",
       switchAction("on", "off", [](Register& r, bool v) { r.setPowered(v); })},
      {"training", "on|off", "training mode (flag 133)",
       switchAction("on", "off", [](Register& r, bool v) { r.state().trainingMode = v; })},
      {"drawer", "open|closed", "cash drawer",
       switchAction("open", "closed", [](Register& r, bool v) { r.state().drawerOpen = v; })},
      {"hour", "H", "hour of the day (0..23) sales are counted in",
       [](Register& r, Args& a) {
         std::optional<int> v = a.size() == 2 ? toInt(a[1]) : std::nullopt;
         // This hour counts from 0, while "hour-total" counts from 1: hour 14 here is the stretch
         // that "hour-total" calls 15.
         if (!v || *v < 0 || *v > 23) return fail("hour 0..23 expected");
         r.state().currentHour = *v;
         return done();
       }},
      {"journal-space", "N", "answer of \"1302\" \"19\" (the bridge warns below 5)",
       numberAction([](Register& r, int v) { r.state().journalSpaceLeft = v; })},
      {"counter", "receipt|invoice|closing N", "set a document counter", counter},
      {"value", "TABLE ID TEXT", "a value of the \"1090\" tables (2 flags, 5 numbers...)", value},
      {"report", "ID [LINE|LINE...]", "store a report (no lines: delete it)", report},
      {"department", "N PRICE-CENTS VAT [DESCRIPTION]", "program a department", department},
      {"departments", "N", "number of departments programmed", departments},
      {"department-total", "N 1|2 AMOUNT-CENTS QUANTITY",
       "totals of department N in period 1 or 2 (\"3213\" types 2 and 3)", departmentTotal},
      {"hour-total", "H SALES-CENTS CUSTOMERS", "period-1 totals of hour H, 1..24 (\"3613\")",
       hourTotal},
      {"delay", "CODE|all MS [xN|once]", "answer late", rule},
      {"silent", "CODE|all [xN|once]", "do not answer", rule},
      {"twice", "CODE|all [xN|once]", "answer twice", rule},
      {"result", "CODE|all VALUE [FIELD...] [xN|once]", "answer this result, do nothing", rule},
      {"drop-on", "CODE|all [xN|once]", "drop the link instead of answering", rule},
      {"clear", "[CODE|all]", "remove scripted rules",
       [](Register& r, Args& a) {
         // Without a word an empty code is passed on, and "all" goes through as it is;
         // clearRules() decides what each of them matches.
         r.clearRules(a.size() > 1 ? a[1] : "");
         return done();
       }},
      {"event", "CODE [FIELD...]", "send a frame: 414 [CODE], 514 DETAIL, 1214..1217 TEXT", event},
      {"drop", "", "drop the link now",
       [](Register& r, Args&) {
         r.dropLink();
         return done();
       }},
      {"show", "", "print the register's state", show},
  };
  return all;
}

}  // namespace

ControlOutcome applyControl(Register& reg, std::string_view line) {
  Args args(line);
  // The size test has to come first, because a blank line has no args[0]. Stored words are never
  // empty, so reading the first character is then valid.
  if (args.size() == 0 || args[0][0] == '#') return done();
  // A delay needs a clock, which the register alone does not have. The check gives a clearer
  // reason than "unknown control command", as controlHelp() does list "after".
  if (args[0] == "after") return fail("after needs a running transport");
  for (const ControlCommand& c : commands()) {
    if (args[0] == c.name) return c.action(reg, args);
  }
  return fail("unknown control command " + args[0]);
}

std::string controlHelp() {
  std::string out;
  for (const ControlCommand& c : commands()) {
    // Commands such as "drop" have an empty usage; testing its first character avoids a stray
    // blank after the name.
    std::string head = std::string("  ") + c.name + (c.usage[0] ? " " : "") + c.usage;
    // Short heads are filled to 44 columns so that the help texts line up. A longer head is kept
    // whole and its help follows after one blank.
    if (head.size() < 44) head.resize(44, ' ');
    out += head + " " + c.help + "\n";
  }
  // "after" is not in the table, so its line is written by hand and must be realigned by hand if
  // the width above changes.
  out += "  after MS COMMAND                           run COMMAND MS milliseconds later\n";
  return out;
}

}  // namespace ecrsim

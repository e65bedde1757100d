/*
 * Answers questions about a command code by scanning two constant tables from the top and handing
 * out a pointer to the first row that fits. Nothing here keeps state between calls, so a lookup
 * depends on the code alone. Wait lookups give a ReplyWait, which replyWaitMs turns into
 * milliseconds; data lookups give two conditions, which the caller tests with raised() against
 * field 1. Both searches share holds() for stepped, whole codes, and only the broad 10xx wait row
 * bypasses it. In the wait table the row order matters: that broad row must stay below the single
 * 10xx codes it would otherwise swallow.
 */
#include "kevarun/commands/command_rules.h"

#include <algorithm>

#include "kevarun/link/exchange.h"

namespace kevarun {

namespace {

using enum ReplyWait;
using enum DocumentEffect;
using enum FieldRule;

// Gives the true entries of the Picture8 column a name, so that they stand out from the false
// ones.
constexpr bool kHides = true;

// clang-format off
const CommandWaitRule kWaitRules[] = {
    // codes       wait           document              Picture8 hidden  field rule
    {1020, 1020, kDocument,     kOpens,              false,  kSlipOrInvoiceOpening},
    {1021, 1021, kDocument,     kOpens,              false,  kNoFieldRule},
    {1030, 1030, kDefault,      kNoDocument,         false,  kClosingWait},
    {1062, 1062, kDocument,     kReadsReceiptNumber, false,  kNoFieldRule},
    {1069, 1069, kDocument,     kReadsReceiptNumber, false,  kNoFieldRule},
    {1080, 1081, kLongExtended, kOpens,              kHides, kNoFieldRule},
    // 1087 waits on Timer1085, whose count is its own.
    {1087, 1087, kDefault,      kNoDocument,         false,  kNoFieldRule},
    {1093, 1093, kLong,         kNoDocument,         false,  kNoFieldRule},
    // The rest of 10xx, any number between.
    {1000, 1099, kDefault,      kNoDocument,         false,  kNoFieldRule, true},
    {1320, 1320, kDefault,      kCloses,             false,  kPaymentOption},
    {1322, 1322, kDefault,      kCloses,             false,  kPaymentOption},
    {1323, 1323, kDefault,      kCloses,             false,  kNoFieldRule},
    {1329, 1329, kDefault,      kNoDocument,         false,  kReportLongWait},
    {1333, 1333, kLongExtended, kCloses,             kHides, kNoFieldRule},
    {1334, 1334, kLongExtended, kCloses,             false,  kNoFieldRule},
    {1335, 1335, kLong,         kNoDocument,         false,  kDoubleStatusField3},
    {1336, 1336, kLong,         kNoDocument,         false,  kDoubleStatusField4},
    {1341, 1342, kDefault,      kNoDocument,         false,  kNoFieldRule},
    {1352, 1352, kDefault,      kCloses,             false,  kSlipInvoice},
    {1353, 1353, kSlipDocument, kCloses,             false,  kSlipEnd},
    {1387, 1387, kLong,         kNoDocument,         false,  kNoFieldRule},
    {5301, 5301, kLongExtended, kNoDocument,         kHides, kNoFieldRule},
    {5329, 5329, kDefault,      kNoDocument,         false,  kReportLongWait},
    {5368, 5369, kDocument,     kReadsReceiptNumber, false,  kNoFieldRule},
    {9998, 9998, kDefault,      kNoDocument,         false,  kOptionSet},
    {9999, 9999, kDefault,      kNoDocument,         false,  kOptionAsked},
};
// clang-format on

const DataFlagWhen kOff{};
// kOff and kOn must stay above kDataRules: the rows copy them, and objects of one source file are
// initialised in the order they are defined.
const DataFlagWhen kOn{.always = true};

// clang-format off
const DataFlagRule kDataRules[] = {
    // codes (step)      FlagDatiRisposta                               FlagDatiRispostaExtra
    {0,    0,    1,   kOn,                                           kOff},
    {2,    602,  100, kOn,                                           kOff},
    {413,  413,  1,   kOn,                                           kOff},
    {713,  713,  1,   kOn,                                           kOff},
    {802,  1702, 100, kOn,                                           kOff},
    {1713, 1713, 1,   kOn,                                           kOff},
    {2002, 2002, 1,   kOn,                                           kOff},
    {3002, 4202, 100, kOn,                                           kOff},
    {3013, 4213, 100, kOn,                                           kOff},
    {5300, 5300, 1,   kOn,                                           kOn},
    {5301, 5301, 1,   {.field1 = {3, 4, 5, 6}},                      {.field1 = {3, 4, 5, 6}}},
    {1062, 1062, 1,   kOff,                                          {.field1 = {1, 4}}},
    {1069, 1069, 1,   kOff,                                          {.field1 = {1, 4}}},
    {5368, 5369, 1,   kOff,                                          {.field1 = {1, 4}}},
    {1064, 1064, 1,   kOff,                                          kOn},
    {1357, 1358, 1,   {.field1 = {1}},                               kOff},
    {1087, 1087, 1,   kOn,                                           kOn},
    {1090, 1090, 1,   {.field1 = {2, 3, 5, 6, 8, 9, 11, 12, 17, 18}}, kOff},
};
// clang-format on

bool holds(double code, int first, int last, int step) {
  // Inside the range the quotient starts at 0, so the cast to long just cuts off its fraction, and
  // equality means a whole number of steps. With the row 2 to 602 step 100, code 302 gives 3 and
  // is held, while 350 gives 3.48 and is not.
  if (code < first || code > last) return false;
  const double steps = (code - first) / step;
  return steps == static_cast<double>(static_cast<long>(steps));
}

}  // namespace

// The span views the static table itself, so callers may keep it.
std::span<const CommandWaitRule> commandWaitRules() {
  return kWaitRules;
}

const CommandWaitRule* commandWaitRule(double code) {
  for (const CommandWaitRule& rule : kWaitRules) {
    // A fractional code passes the whole-code rows by: 1020.5 misses the 1020 row and lands on
    // 1000 to 1099, whereas 1341.5 finds no row.
    if (rule.anyNumberBetween ? code >= rule.first && code <= rule.last
                              : holds(code, rule.first, rule.last, 1)) {
      return &rule;
    }
  }
  // Callers must test for null before they read the row.
  return nullptr;
}

// The comparison is exact, so 4 matches a listed 4 but 4.5 does not. An empty list with always
// off, as in kOff, gives false for any value.
bool DataFlagWhen::raised(double field1Value) const {
  return always || std::find(field1.begin(), field1.end(), field1Value) != field1.end();
}

std::span<const DataFlagRule> dataFlagRules() {
  return kDataRules;
}

// No two data rows share a code, so their order does not affect the result. For 5301 with field 1
// = 4 the row raises both flags; for 1062 with the same field it raises only the extra one.
const DataFlagRule* dataFlagRule(double code) {
  for (const DataFlagRule& rule : kDataRules) {
    if (holds(code, rule.first, rule.last, rule.step)) return &rule;
  }
  return nullptr;
}

// kLongExtended yields the same figure as kLong, because the repetition is left to the reply
// timer. The switch has no default label, so a compiler can warn when a new ReplyWait value is not
// handled.
int replyWaitMs(ReplyWait wait) {
  switch (wait) {
    case kDefault:
      return kReplyTimeoutMs;
    case kOther:
      return 6000;
    case kDocument:
      return 30000;
    case kSlipDocument:
      return 45000;
    case kLong:
    case kLongExtended:
      return kLongReplyTimeoutMs;
  }
  // Reached only by a value outside the enumerators, which then waits like kDefault.
  return kReplyTimeoutMs;
}

}  // namespace kevarun

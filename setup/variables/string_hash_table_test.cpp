/*
 * Checks the table's contract: hash values, key matching, growth, enumeration order, the guard
 * against changes while iterating, and the stream and file forms. Most tests start from an empty
 * case-insensitive table without buckets and compare the whole content through two helpers, one
 * that ignores order and one that keeps it. Exact bucket counts and orders are expected on
 * purpose, because plug-ins and saved streams see the enumeration order, so a change to the hash,
 * the load rule or the relinking shows up here.
 */
#include "setup/variables/string_hash_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/winpath/temp_machine_test_util.h"

namespace setup {
namespace {

using namespace std::string_literals;

// A sorted map, so two tables compare equal whatever their bucket order.
std::map<std::string, std::string> pairsOf(const TStringHashTable& t) {
  std::map<std::string, std::string> pairs;
  for (TPairEnumerator e = t.GetEnumerator(); e.MoveNext();)
    pairs.emplace(e.GetCurrent().key, e.GetCurrent().value);
  return pairs;
}

// Keeps the enumeration order, for the tests where that order is the point.
std::vector<std::string> keysInOrder(const TStringHashTable& t) {
  std::vector<std::string> keys;
  for (TPairEnumerator e = t.GetEnumerator(); e.MoveNext();) keys.push_back(e.GetCurrent().key);
  return keys;
}

// The table can be neither copied nor moved; returning the temporary directly works because it is
// built in the caller's object.
TStringHashTable systemTable(bool caseSensitive = false) {
  return TStringHashTable(caseSensitive, 0, 2.0);
}

TEST(HashKey, BothModes) {
  struct Case {
    std::string key;
    std::uint32_t sensitive, ignoreCase;
  };
  // "AB" by hand: 0x41 rotated by 5 is 0x820, XOR 0x42 gives 0x862. Folded, 0x61 gives 0xC20, XOR
  // 0x62 gives 0xC42.
  const Case cases[] = {
      {"", 0, 0},
      {"A", 0x41, 0x61},
      {"AB", 0x862, 0xc42},
      {"TargetDir", 0x486b4a46, 0x486bea46},
      {"\xC9", 0xc9, 0xc9},                             // bytes above 0x7F are never folded
      {"KOLV_thProgressText", 0x2d70b8d2, 0xb941b8d2},  // long enough to wrap the rotation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.sensitive, HashKeyCaseSensitive(c.key));
    EXPECT_EQ(c.ignoreCase, HashKeyIgnoreCase(c.key));
  }
}

TEST(StringHashTable, KeysByCaseMode) {
  struct Case {
    bool caseSensitive;
    std::string stored, asked;
    bool found;
  };
  const Case cases[] = {
      {false, "TARGETDIR", "targetdir", true},
      {false, "TargetDir", "TARGETDIR", true},
      {false, "\xC9t\xE9", "\xE9T\xE9", false},  // É and é hash apart: two keys
      {false, "Citt\xE0", "CITT\xC0", false},
      {false, "a\0b"s, "A\0B"s, true},  // embedded NUL counts
      {false, "a\0b"s, "a", false},
      {true, "TARGETDIR", "TARGETDIR", true},
      {true, "TARGETDIR", "targetdir", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored + " / " + c.asked);
    TStringHashTable t = systemTable(c.caseSensitive);
    t.Put(c.stored, "v");
    // The four reads share one search and must agree on every row.
    EXPECT_EQ(c.found, t.ContainsKey(c.asked));
    EXPECT_EQ(c.found, t.TryGetValue(c.asked).has_value());
    EXPECT_EQ(c.found, t.Lookup(c.asked, t.hash(c.asked)) != nullptr);
    EXPECT_EQ(c.found, t.ContainsHashed(c.asked, t.hash(c.asked)));
  }
}

TEST(StringHashTable, LoadFactorBounds) {
  // Both bounds are themselves accepted.
  for (double ok : {0.1, 2.0, 7.0}) EXPECT_NO_THROW(TStringHashTable(false, 0, ok)) << ok;
  for (double bad : {0.09, 7.01, -1.0, std::nan("")}) {
    try {
      TStringHashTable t(false, 0, bad);
      // Reached only when the constructor did not throw.
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ("Argument out of range", e.what());
    }
  }
}

TEST(StringHashTable, GrowsFromNoBucketsByDoubling) {
  TStringHashTable t = systemTable();
  EXPECT_EQ(0u, t.bucketCount());
  EXPECT_EQ(0u, t.threshold());
  t.Put("K0", "v");
  EXPECT_EQ(32u, t.bucketCount());
  EXPECT_EQ(64u, t.threshold());
  // The 64th entry goes in while the count is 63, still below the threshold of 64, so the buckets
  // stay at 32.
  for (int i = 1; i < 64; ++i) t.Put("K" + std::to_string(i), "v");
  EXPECT_EQ(64, t.count());
  EXPECT_EQ(32u, t.bucketCount());
  // The test runs before the key is looked up: a put that only replaces grows.
  t.Put("K0", "new");
  EXPECT_EQ(64, t.count());
  EXPECT_EQ(64u, t.bucketCount());
  EXPECT_EQ(128u, t.threshold());
  // Asked in lower case, so this also shows that relinked entries are still found by their folded
  // hash.
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(t.ContainsKey("k" + std::to_string(i))) << i;
  EXPECT_EQ("new", t.TryGetValue("K0"));
}

TEST(StringHashTable, ThresholdRoundsHalfToEven) {
  EXPECT_EQ(2u, TStringHashTable(false, 5, 0.5).threshold());  // 2.5
  EXPECT_EQ(4u, TStringHashTable(false, 7, 0.5).threshold());  // 3.5
  EXPECT_EQ(1u, TStringHashTable(false, 10, 0.1).threshold());
}

TEST(StringHashTable, PutReplacesKeepsSpellingAndIgnoresEmptyKey) {
  TStringHashTable t = systemTable();
  t.Put("", "x");
  EXPECT_EQ(0, t.count());
  EXPECT_FALSE(t.ContainsKey(""));
  EXPECT_FALSE(t.TryGetValue(""));
  t.Put("TargetDir", "a");
  t.Put("TARGETDIR", "b");
  EXPECT_EQ(1, t.count());
  EXPECT_EQ("b", t.TryGetValue("targetdir"));
  EXPECT_EQ(std::vector<std::string>{"TargetDir"}, keysInOrder(t));
}

TEST(StringHashTable, RemoveHashed) {
  TStringHashTable t = systemTable();
  t.RemoveHashed("x", t.hash("x"));  // no buckets yet: nothing
  t.Put("A", "1");
  // 'a' is 0x61 and '!' is 0x21, both 1 modulo 32. "!" is put last and heads the chain, so
  // removing "A" unlinks a node behind the head.
  t.Put("!", "2");  // same bucket as "A"
  t.RemoveHashed("a", t.hash("a"));
  EXPECT_EQ(1, t.count());
  EXPECT_EQ(std::vector<std::string>{"!"}, keysInOrder(t));
  t.RemoveHashed("missing", t.hash("missing"));
  EXPECT_EQ(1, t.count());
}

TEST(StringHashTable, ClearReturnsToInitialCapacity) {
  TStringHashTable none = systemTable();
  none.Put("a", "1");
  none.Clear();
  EXPECT_EQ(0, none.count());
  EXPECT_EQ(0u, none.bucketCount());
  EXPECT_EQ(0u, none.threshold());
  none.Put("b", "2");
  EXPECT_EQ(32u, none.bucketCount());

  TStringHashTable sixteen(false, 16, 2.0);
  // Growth comes at 32 entries (to 32 buckets) and at 64 entries (to 64 buckets), so 70 puts end
  // with 64.
  for (int i = 0; i < 70; ++i) sixteen.Put(std::to_string(i), "v");
  EXPECT_EQ(64u, sixteen.bucketCount());
  sixteen.Clear();
  EXPECT_EQ(16u, sixteen.bucketCount());
  EXPECT_EQ(32u, sixteen.threshold());
  EXPECT_EQ(std::vector<std::string>{}, keysInOrder(sixteen));
}

TEST(StringHashTable, EnumeratesBucketByBucketNewestFirst) {
  TStringHashTable t = systemTable();
  // With 32 buckets: "A" (0x61) and "!" (0x21) share bucket 1, "@" (0x40)
  // is bucket 0, "B" (0x62) bucket 2.
  for (const char* k : {"A", "!", "B", "@"}) t.Put(k, k);
  // "!" comes before "A" in their shared bucket because it was put later.
  EXPECT_EQ((std::vector<std::string>{"@", "!", "A", "B"}), keysInOrder(t));
  TPairEnumerator e = t.GetEnumerator();
  while (e.MoveNext()) {
  }
  EXPECT_FALSE(e.MoveNext());  // stays at its end
}

TEST(StringHashTable, GrowthRelinksEachChainFromItsHead) {
  // One bucket holding G F E D C B A; the eighth put grows to two buckets,
  // moving G first, so each new chain comes out reversed.
  TStringHashTable t(false, 1, 7.0);
  // The threshold is 1 x 7.0 = 7, so seven entries fit without growing.
  for (const char* k : {"A", "B", "C", "D", "E", "F", "G"}) t.Put(k, k);
  EXPECT_EQ((std::vector<std::string>{"G", "F", "E", "D", "C", "B", "A"}), keysInOrder(t));
  t.Put("H", "H");
  EXPECT_EQ(2u, t.bucketCount());
  // The folded codes of B, D, F and H are even and go to bucket 0, those of A, C, E and G are odd
  // and go to bucket 1. H is linked after the growth and so comes first.
  EXPECT_EQ((std::vector<std::string>{"H", "B", "D", "F", "A", "C", "E", "G"}), keysInOrder(t));
}

TEST(StringHashTable, ChangesRefusedWhileAnyEnumeratorLives) {
  TStringHashTable t = systemTable();
  t.Put("a", "1");
  auto refused = [&] {
    EXPECT_THROW(t.Put("b", "2"), CollectionModifiedError);
    // Replacing a value is refused as well, though it would link no new node.
    EXPECT_THROW(t.Put("a", "changed"), CollectionModifiedError);
    EXPECT_THROW(t.RemoveHashed("a", t.hash("a")), CollectionModifiedError);
    EXPECT_THROW(t.Clear(), CollectionModifiedError);
    // An empty stream is valid, so it is the guard that throws here.
    EXPECT_THROW(t.LoadFromStream(""), CollectionModifiedError);
    EXPECT_EQ("1", t.TryGetValue("a"));  // reads stay allowed, nothing changed
    EXPECT_EQ(1, t.count());
  };
  {
    TPairEnumerator first = t.GetEnumerator();
    {
      TPairEnumerator second = t.GetEnumerator();
      // Two enumerators are counted before and after the move; `second` no longer holds the table,
      // and its destructor must not lower the count.
      TPairEnumerator moved(std::move(second));  // a moved enumerator counts once
      refused();
    }
    refused();  // the first one still holds the table
  }
  EXPECT_FALSE(t.iterating());
  // Changes work again once the last enumerator is gone.
  t.Put("b", "2");
  EXPECT_EQ(2, t.count());
}

TEST(StringHashTable, AssignCopiesUnderTargetCaseMode) {
  TStringHashTable source = systemTable(true);
  source.Put("a", "lower");
  source.Put("B", "upper");
  TStringHashTable target = systemTable();
  target.Put("old", "gone");
  target.Assign(source);
  EXPECT_EQ(2, target.count());
  EXPECT_FALSE(target.ContainsKey("old"));
  EXPECT_EQ("lower", target.TryGetValue("A"));  // the target's own case mode

  TStringHashTable folded = systemTable();
  source.Put("A", "second");
  folded.Assign(source);
  // The case-sensitive source holds "a", "A" and "B", three entries.
  EXPECT_EQ(2, folded.count());  // "a" and "A" became one key
}

TEST(StringHashTable, AssignToItselfKeepsThePairs) {
  TStringHashTable t = systemTable();
  t.Put("a", "1");
  t.Assign(t);
  EXPECT_EQ("1", t.TryGetValue("a"));
}

TEST(StringHashTable, StreamLayoutAndRoundTrip) {
  TStringHashTable one = systemTable();
  one.Put("A", "xy");
  // Eleven bytes: length 1, "A", length 2, "xy". The `s` suffix keeps the NUL bytes, which a plain
  // C string would end at.
  EXPECT_EQ("\x01\0\0\0A\x02\0\0\0xy"s, one.SaveToStream());
  EXPECT_EQ("", systemTable().SaveToStream());

  TStringHashTable t = systemTable();
  // The values run from 0 to 99 bytes, and 100 entries take the table past its first threshold of
  // 64.
  for (int i = 0; i < 100; ++i) t.Put("Key" + std::to_string(i), std::string(i, 'v'));
  t.Put("nul\0key"s, "\xFF\0\xE9"s);
  t.Put("empty", "");
  TStringHashTable copy = systemTable();
  copy.Put("stale", "x");
  copy.LoadFromStream(t.SaveToStream());
  EXPECT_TRUE(pairsOf(t) == pairsOf(copy));
  // The 100 numbered keys and two more; "stale" is gone because loading replaces the content.
  EXPECT_EQ(102, copy.count());
  EXPECT_EQ("\xFF\0\xE9"s, copy.TryGetValue("NUL\0KEY"s));

  // Zero bytes are the stream form of an empty table, so this empties the copy rather than
  // failing.
  copy.LoadFromStream("");
  EXPECT_EQ(0, copy.count());
}

TEST(StringHashTable, StreamSkipsEmptyKeysAndKeepsLastOfRepeatedKey) {
  TStringHashTable t = systemTable();
  // Three records: an empty key with "z", "k" with "1", "K" with "2". The literal is split before
  // each digit because "\0" followed by "1" would be read as one octal escape.
  t.LoadFromStream(
      "\0\0\0\0\x01\0\0\0z\x01\0\0\0k\x01\0\0\0"
      "1\x01\0\0\0K\x01\0\0\0"
      "2"s);
  EXPECT_EQ(1, t.count());
  EXPECT_EQ("2", t.TryGetValue("k"));
}

TEST(StringHashTable, DamagedStreamIsRefusedAndChangesNothing) {
  const std::string cases[] = {
      "\xFF\xFF\xFF\xFF"s,                  // negative key length
      "\x01\0\0\0k\xFE\xFF\xFF\xFF"s,       // negative value length
      "\x05\0\0\0k"s,                       // key past the end
      "\x01\0\0\0k\x09\0\0\0abc"s,          // value past the end
      "\x01\0\0\0k"s,                       // value length missing
      "\x01\0"s,                            // length cut short
      "\xFF\xFF\xFF\x7F"s,                  // a huge length is never allocated
      "\x01\0\0\0k\x01\0\0\0v\x01\0\0\0"s,  // a good record, then a cut one
  };
  for (const std::string& stream : cases) {
    SCOPED_TRACE(::testing::PrintToString(stream));
    TStringHashTable t = systemTable();
    t.Put("kept", "yes");
    // In the last row the first record is whole, yet it must not be put either: the stream is
    // checked to its end before the table changes.
    EXPECT_THROW(t.LoadFromStream(stream), HashTableStreamError);
    EXPECT_EQ(1, t.count());
    EXPECT_EQ("yes", t.TryGetValue("kept"));
  }
}

TEST(StringHashTable, FileRoundTrip) {
  platform::winpath::TempMachine machine;
  TStringHashTable t = systemTable();
  t.Put("TARGETDIR", "C:\\Program Files\\X");
  t.SaveToFile(machine.fs(), "C:\\KR\\vars.bin");
  TStringHashTable back = systemTable();
  back.LoadFromFile(machine.fs(), "C:\\KR\\vars.bin");
  EXPECT_EQ("C:\\Program Files\\X", back.TryGetValue("targetdir"));

  t.Clear();
  // The file already holds a record, so the empty result below shows that saving does not leave
  // old bytes behind.
  t.SaveToFile(machine.fs(), "C:\\KR\\vars.bin");  // truncates
  EXPECT_EQ("", machine.hostRead("drive_c/KR/vars.bin"));
  EXPECT_EQ(platform::winpath::ERROR_FILE_NOT_FOUND,
            platform::winpath::errorOf([&] { back.LoadFromFile(machine.fs(), "C:\\KR\\no"); }));
  // The missing file fails on opening, before the table is cleared, so the entry loaded earlier is
  // still there.
  EXPECT_EQ(1, back.count());
}

}  // namespace
}  // namespace setup

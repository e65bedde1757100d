#pragma once
// `TStringHashTable`: a chained hash table from 8-bit string keys to 8-bit
// string values, under the script variable store and the page text table.
//
// The case mode is chosen at creation. A case-insensitive table hashes with
// only A..Z folded and compares keys by the code page's case table, so
// "TARGETDIR" and "targetdir" are one key while 0xC9 and 0xE9 (which hash
// apart) are two. The table grows by doubling its buckets, and its entries
// come out bucket by bucket: that order is what plug-ins and the stream form
// see, so it is part of the contract.
//
// The original's `TCustomHashTable` and `TCustomStringHashTable` (the chained
// table over opaque pointers, and the hash and equality routines of a case
// mode) are folded into this one class; their calls keep their names here.
//
// Not thread-safe: the owner that shares a table between threads holds its own
// lock around every call (TVariableManager does).

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::winpath {
class FileSystem;
}

namespace setup {

/// Hash routines: h := 0; per byte b: h := rotate-left(h, 5) XOR b. The
/// case-insensitive one ORs 0x20 into A..Z first; no other byte is folded.
/// The empty key hashes to 0.
std::uint32_t HashKeyCaseSensitive(std::string_view key);
std::uint32_t HashKeyIgnoreCase(std::string_view key);

/// The texts of the table's errors.
inline constexpr const char* kArgumentOutOfRange = "Argument out of range";
inline constexpr const char* kModifiedWhileIterating =
    "Can not modify a collection while iterating";

/// A change (Put, RemoveHashed, Clear, Assign, LoadFromStream) while an
/// enumerator of the table is alive. The table is unchanged.
struct CollectionModifiedError : std::logic_error {
  CollectionModifiedError() : std::logic_error(kModifiedWhileIterating) {}
};

/// A stream (or file) that does not hold the table's stream form: a negative
/// record length, or a record that runs past the end. The table is unchanged.
struct HashTableStreamError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// `TPair`: one entry as an enumerator sees it.
struct TPair {
  std::string key;
  std::string value;
};

class TPairEnumerator;

/// `TStringHashTable`. Keys and values are owned copies; an empty key is
/// never stored.
class TStringHashTable {
 public:
  /// Bounds of the load factor (entries per bucket before the table grows).
  static constexpr double kMinLoadFactor = 0.1;
  static constexpr double kMaxLoadFactor = 7.0;
  /// Buckets after the first growth of a table created with capacity 0.
  static constexpr std::uint32_t kFirstGrowth = 32;

  /// `TStringHashTable.Create`: `capacity` buckets (0: none until the first
  /// Put), threshold = capacity x loadFactor rounded half to even. Throws
  /// std::out_of_range(kArgumentOutOfRange) when the load factor is outside
  /// 0.1..7.0 (or not a number). The system's tables use (false, 0, 2.0).
  TStringHashTable(bool caseSensitive, std::uint32_t capacity, double loadFactor);
  ~TStringHashTable();
  TStringHashTable(const TStringHashTable&) = delete;
  TStringHashTable& operator=(const TStringHashTable&) = delete;

  bool caseSensitive() const { return caseSensitive_; }
  double loadFactor() const { return loadFactor_; }
  std::int64_t count() const { return count_; }
  std::uint32_t bucketCount() const { return static_cast<std::uint32_t>(buckets_.size()); }
  std::uint32_t threshold() const { return threshold_; }
  /// The table's hash routine (by its case mode), for the hashed calls.
  std::uint32_t hash(std::string_view key) const;

  // ---- Changes (each throws CollectionModifiedError while iterating) ----

  /// Adds the entry or replaces the value of the existing key (whose
  /// spelling stays). An empty key is ignored. Grows first when the count has
  /// reached the threshold, so a replacing Put can grow the table too.
  void Put(std::string_view key, std::string_view value);
  /// `TCustomHashTable.RemoveHashed`: removes the entry when present; nothing
  /// otherwise. `hash` must be hash(key).
  void RemoveHashed(std::string_view key, std::uint32_t hash);
  /// `TCustomHashTable.Clear`: removes every entry and returns to the
  /// initial capacity (no buckets and threshold 0 when that was 0).
  void Clear();
  /// `TCustomHashTable.Assign`: this table becomes a copy of `source`'s pairs,
  /// rehashed under this table's own case mode. Assigning a table to itself
  /// changes nothing.
  void Assign(const TStringHashTable& source);

  // ---- Reads ----

  /// The stored value, or nothing (also for the empty key).
  std::optional<std::string> TryGetValue(std::string_view key) const;
  /// False for the empty key.
  bool ContainsKey(std::string_view key) const;
  /// `TCustomHashTable.Lookup`: the stored value, or null when absent. The
  /// pointer is valid until the next change. `hash` must be hash(key).
  const std::string* Lookup(std::string_view key, std::uint32_t hash) const;
  /// `TCustomHashTable.Find`: a copy of the stored value, or nothing.
  std::optional<std::string> Find(std::string_view key, std::uint32_t hash) const;
  /// `TCustomHashTable.ContainsHashed`.
  bool ContainsHashed(std::string_view key, std::uint32_t hash) const;
  /// A new enumerator (see TPairEnumerator).
  TPairEnumerator GetEnumerator() const;
  /// True while at least one enumerator lives.
  bool iterating() const { return iterators_ > 0; }

  // ---- Stream form ----
  // One record per entry in enumeration order, no header, no count, no
  // terminator: key length (4 bytes, little-endian, signed), key bytes,
  // value length (same), value bytes.

  /// The stream form of the table (zero bytes for an empty table).
  std::string SaveToStream() const;
  /// Replaces the content by the records of `stream`, each put in turn (a
  /// record with an empty key is skipped, a repeated key keeps its last
  /// value). The whole stream is checked first: a negative length or a
  /// record running past the end throws HashTableStreamError and changes
  /// nothing.
  void LoadFromStream(std::string_view stream);
  /// Creates the file or empties an existing one, then writes the stream.
  /// File failures throw platform::winpath::FileError.
  void SaveToFile(platform::winpath::FileSystem& files, std::string_view path) const;
  /// Reads the file (opened read-only, denying writes to others) with
  /// LoadFromStream. FileError when it cannot be read (2 when missing).
  void LoadFromFile(platform::winpath::FileSystem& files, std::string_view path);

 private:
  friend class TPairEnumerator;
  struct Node;

  bool keysEqual(std::string_view a, std::string_view b) const;
  const Node* findNode(std::string_view key, std::uint32_t hash) const;
  void refuseWhileIterating() const;
  void grow();
  void allocateBuckets(std::uint32_t count);
  void releaseAll();

  bool caseSensitive_;
  double loadFactor_;
  std::uint32_t initialCapacity_;
  std::uint32_t threshold_ = 0;
  std::int64_t count_ = 0;
  std::vector<std::unique_ptr<Node>> buckets_;  // chain heads; empty: no array
  mutable int iterators_ = 0;                   // live enumerators
};

/// `TPairEnumerator` (and its base `THashEnumerator`): walks the entries
/// bucket by bucket in index order, within a bucket from the most recently
/// linked entry. While it lives, the table refuses every change
/// (CollectionModifiedError); reads stay allowed. The guard is a count, so
/// with two enumerators alive the table stays locked until both are gone.
/// The table must outlive the enumerator.
class TPairEnumerator {
 public:
  explicit TPairEnumerator(const TStringHashTable& table);
  ~TPairEnumerator();
  TPairEnumerator(TPairEnumerator&& other) noexcept;
  TPairEnumerator(const TPairEnumerator&) = delete;
  TPairEnumerator& operator=(const TPairEnumerator&) = delete;
  TPairEnumerator& operator=(TPairEnumerator&&) = delete;

  /// Steps to the next entry; false at the end, and false for ever after.
  bool MoveNext();
  /// The entry MoveNext() stepped to. REQUIRES: the last MoveNext() was true.
  TPair GetCurrent() const;
  /// The same without copies; valid while the enumerator lives.
  const std::string& currentKey() const;
  const std::string& currentValue() const;

 private:
  const TStringHashTable* table_;                    // null once moved from
  const TStringHashTable::Node* current_ = nullptr;  // where MoveNext() stepped
  std::uint32_t nextBucket_ = 0;
};

}  // namespace setup

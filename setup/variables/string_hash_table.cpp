/*
 * Implements the chained string table, its hash routines, its enumerator and its stream form. A
 * key is hashed once, the hash modulo the bucket count picks a chain, and new nodes go to the head
 * of that chain. Changes first check the count of live enumerators, because an enumerator holds a
 * bare pointer into a chain. Loading and assigning collect their input, then clear the table and
 * go through Put, so the rules for empty and repeated keys live in one place.
 */
#include "setup/variables/string_hash_table.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"

namespace setup {

// The stored hash lets growth relink a node without its key being hashed again, and lets a lookup
// pass over most other keys without comparing text.
struct TStringHashTable::Node {
  std::unique_ptr<Node> next;  // the next node of the same chain
  std::uint32_t hash;
  std::string key;
  std::string value;
};

namespace {

// The five bits shifted out at the top come back at the bottom: 0x80000000 becomes 0x10.
std::uint32_t rotateLeft5(std::uint32_t h) {
  return (h << 5) | (h >> 27);
}

// Buckets x load factor, rounded half to even as the default rounding mode
// does, kept within 32 bits.
std::uint32_t thresholdFor(std::uint32_t buckets, double loadFactor) {
  double t = std::nearbyint(static_cast<double>(buckets) * loadFactor);
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  // Clamped before the cast, since converting a double beyond the 32-bit range is undefined.
  return t >= kMax ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(t);
}

// Doubling, from kFirstGrowth; a table at the largest size stops growing.
std::uint32_t nextCapacity(std::uint32_t buckets) {
  if (buckets == 0) return TStringHashTable::kFirstGrowth;
  // Doubling 0x80000000 would wrap to 0 buckets, and the modulo that picks a chain would then
  // divide by zero.
  if (buckets > std::numeric_limits<std::uint32_t>::max() / 2) return buckets;
  return buckets * 2;
}

// Low byte first whatever the machine's byte order: 258 is written as 02 01 00 00.
void appendLength(std::string& out, std::size_t length) {
  auto n = static_cast<std::uint32_t>(length);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

// Reads one length-prefixed field at `pos`, checking it against the bytes
// left; advances `pos`.
std::string_view readField(std::string_view stream, std::size_t& pos) {
  // `pos` is never past the end here, so the subtraction cannot wrap.
  if (stream.size() - pos < 4)
    throw HashTableStreamError("Hash table stream: record length cut short at byte " +
                               std::to_string(pos));
  std::uint32_t raw = 0;
  // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended over the
  // higher bytes.
  for (int i = 0; i < 4; ++i)
    raw |= static_cast<std::uint32_t>(static_cast<unsigned char>(stream[pos + i])) << (8 * i);
  auto length = static_cast<std::int32_t>(raw);
  if (length < 0)
    throw HashTableStreamError("Hash table stream: negative record length at byte " +
                               std::to_string(pos));
  pos += 4;
  // Compared with the bytes left rather than by adding to `pos`, so a huge length cannot overflow
  // the test.
  if (static_cast<std::size_t>(length) > stream.size() - pos)
    throw HashTableStreamError("Hash table stream: record at byte " + std::to_string(pos - 4) +
                               " runs past the end");
  std::string_view field = stream.substr(pos, static_cast<std::size_t>(length));
  pos += static_cast<std::size_t>(length);
  return field;
}

}  // namespace

std::uint32_t HashKeyCaseSensitive(std::string_view key) {
  std::uint32_t h = 0;
  for (char c : key) h = rotateLeft5(h) ^ static_cast<unsigned char>(c);
  return h;
}

std::uint32_t HashKeyIgnoreCase(std::string_view key) {
  std::uint32_t h = 0;
  for (char c : key) {
    auto b = static_cast<unsigned char>(c);
    // 'A' (0x41) becomes 0x61. Bytes above 0x7F stay as they are, so accented letters that differ
    // in case hash apart.
    if (b >= 'A' && b <= 'Z') b |= 0x20;
    h = rotateLeft5(h) ^ b;
  }
  return h;
}

// ---- Table ----

TStringHashTable::TStringHashTable(bool caseSensitive, std::uint32_t capacity, double loadFactor)
    : caseSensitive_(caseSensitive), loadFactor_(loadFactor), initialCapacity_(capacity) {
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!(loadFactor >= kMinLoadFactor && loadFactor <= kMaxLoadFactor))
    throw std::out_of_range(kArgumentOutOfRange);
  if (capacity > 0) allocateBuckets(capacity);
}

// Left to the members' own destructors, a long chain would be freed recursively through `next`.
TStringHashTable::~TStringHashTable() {
  releaseAll();
}

std::uint32_t TStringHashTable::hash(std::string_view key) const {
  return caseSensitive_ ? HashKeyCaseSensitive(key) : HashKeyIgnoreCase(key);
}

bool TStringHashTable::keysEqual(std::string_view a, std::string_view b) const {
  return caseSensitive_ ? a == b : platform::text::equalsNoCase(a, b);
}

const TStringHashTable::Node* TStringHashTable::findNode(std::string_view key,
                                                         std::uint32_t hash) const {
  // Without buckets the modulo below would divide by zero.
  if (buckets_.empty() || key.empty()) return nullptr;
  for (const Node* n = buckets_[hash % buckets_.size()].get(); n != nullptr; n = n->next.get()) {
    // Both tests must pass: keys that the case table calls equal but that hash apart remain two
    // keys.
    if (n->hash == hash && keysEqual(n->key, key)) return n;
  }
  return nullptr;
}

void TStringHashTable::refuseWhileIterating() const {
  if (iterators_ > 0) throw CollectionModifiedError();
}

void TStringHashTable::allocateBuckets(std::uint32_t count) {
  buckets_.clear();
  buckets_.resize(count);
  threshold_ = thresholdFor(count, loadFactor_);
}

void TStringHashTable::grow() {
  std::uint32_t next = nextCapacity(bucketCount());
  // At the largest size the table keeps its buckets and the chains just get longer.
  if (next == bucketCount()) return;
  std::vector<std::unique_ptr<Node>> old = std::move(buckets_);
  allocateBuckets(next);
  // Nodes are relinked, not copied, and keep their stored hash.
  for (std::unique_ptr<Node>& head : old) {
    // Nodes are taken from the head and pushed on the head of their new chain, which reverses
    // their order. Enumeration order depends on this.
    while (head) {
      std::unique_ptr<Node> node = std::move(head);
      head = std::move(node->next);
      std::unique_ptr<Node>& target = buckets_[node->hash % next];
      node->next = std::move(target);
      target = std::move(node);
    }
  }
}

void TStringHashTable::releaseAll() {
  // Chain by chain and node by node, never recursively: a long chain (many
  // keys of one hash) must not exhaust the stack.
  for (std::unique_ptr<Node>& head : buckets_) {
    while (head) head = std::move(head->next);
  }
  // `threshold_` is left as it was; Clear() sets it afterwards.
  buckets_.clear();
  count_ = 0;
}

void TStringHashTable::Put(std::string_view key, std::string_view value) {
  // Tested before the guard, so an empty key is ignored even while an enumerator lives.
  if (key.empty()) return;
  refuseWhileIterating();
  // A table without buckets has threshold 0, so 0 >= 0 grows it here and the modulo below has a
  // divisor. This must come before `head` is taken, as growing replaces the array.
  if (count_ >= static_cast<std::int64_t>(threshold_)) grow();
  std::uint32_t h = hash(key);
  std::unique_ptr<Node>& head = buckets_[h % buckets_.size()];
  for (Node* n = head.get(); n != nullptr; n = n->next.get()) {
    if (n->hash == h && keysEqual(n->key, key)) {
      n->value.assign(value);
      return;
    }
  }
  // Filled completely before it is linked, so a failed allocation leaves no half-made entry in the
  // chain.
  auto node = std::make_unique<Node>();
  node->hash = h;
  node->key.assign(key);
  node->value.assign(value);
  node->next = std::move(head);
  head = std::move(node);
  ++count_;
}

void TStringHashTable::RemoveHashed(std::string_view key, std::uint32_t hash) {
  refuseWhileIterating();
  if (buckets_.empty() || key.empty()) return;
  // `link` is the pointer that owns the current node, either the chain head or the `next` of the
  // node before, so removal needs no special case for the first node.
  std::unique_ptr<Node>* link = &buckets_[hash % buckets_.size()];
  while (*link) {
    Node& n = **link;
    if (n.hash == hash && keysEqual(n.key, key)) {
      // The node is held here until its successor is linked in its place; otherwise the rest of
      // the chain would go with it.
      std::unique_ptr<Node> removed = std::move(*link);
      *link = std::move(removed->next);
      --count_;
      return;
    }
    link = &n.next;
  }
}

void TStringHashTable::Clear() {
  refuseWhileIterating();
  releaseAll();
  if (initialCapacity_ > 0) {
    allocateBuckets(initialCapacity_);
  } else {
    // A threshold left at 64, say, would keep the next Put from growing, and it would then divide
    // by zero buckets.
    threshold_ = 0;
  }
}

void TStringHashTable::Assign(const TStringHashTable& source) {
  if (&source == this) {
    // The pairs are already here; clearing first would lose them.
    return;
  }
  refuseWhileIterating();
  std::vector<TPair> pairs;
  pairs.reserve(static_cast<std::size_t>(source.count()));
  for (TPairEnumerator e = source.GetEnumerator(); e.MoveNext();) pairs.push_back(e.GetCurrent());
  Clear();
  // Keys that differ in the source may be one key here; the pair enumerated last then gives the
  // value.
  for (const TPair& p : pairs) Put(p.key, p.value);
}

std::optional<std::string> TStringHashTable::TryGetValue(std::string_view key) const {
  const Node* n = findNode(key, hash(key));
  if (n == nullptr) return std::nullopt;
  return n->value;
}

bool TStringHashTable::ContainsKey(std::string_view key) const {
  return findNode(key, hash(key)) != nullptr;
}

const std::string* TStringHashTable::Lookup(std::string_view key, std::uint32_t hash) const {
  const Node* n = findNode(key, hash);
  return n == nullptr ? nullptr : &n->value;
}

std::optional<std::string> TStringHashTable::Find(std::string_view key, std::uint32_t hash) const {
  const std::string* v = Lookup(key, hash);
  if (v == nullptr) return std::nullopt;
  return *v;
}

bool TStringHashTable::ContainsHashed(std::string_view key, std::uint32_t hash) const {
  return findNode(key, hash) != nullptr;
}

TPairEnumerator TStringHashTable::GetEnumerator() const {
  return TPairEnumerator(*this);
}

std::string TStringHashTable::SaveToStream() const {
  std::string out;
  for (TPairEnumerator e = GetEnumerator(); e.MoveNext();) {
    appendLength(out, e.currentKey().size());
    out += e.currentKey();
    appendLength(out, e.currentValue().size());
    out += e.currentValue();
  }
  return out;
}

void TStringHashTable::LoadFromStream(std::string_view stream) {
  refuseWhileIterating();
  // Checked whole before anything changes, so a damaged stream loses nothing.
  std::vector<std::pair<std::string_view, std::string_view>> records;
  // A field takes at least its four length bytes, so the loop always advances. A stream that ends
  // after a key fails in the second read.
  for (std::size_t pos = 0; pos < stream.size();) {
    std::string_view key = readField(stream, pos);
    std::string_view value = readField(stream, pos);
    records.emplace_back(key, value);
  }
  // The records are views into `stream`, which must therefore not point into this table's own
  // strings: they are freed here.
  Clear();
  // Within a bucket the record put last comes out first, so a loaded table can enumerate in
  // another order than the saved one.
  for (const auto& [key, value] : records) Put(key, value);
}

void TStringHashTable::SaveToFile(platform::winpath::FileSystem& files,
                                  std::string_view path) const {
  files.writeFile(path, SaveToStream());
}

void TStringHashTable::LoadFromFile(platform::winpath::FileSystem& files, std::string_view path) {
  auto file = files.openFile(path, platform::winpath::OpenMode::Read,
                             platform::winpath::ShareMode::DenyWrite);
  std::string bytes = file->read(static_cast<std::size_t>(file->size()));
  file.reset();
  LoadFromStream(bytes);
}

// ---- Enumerator ----

TPairEnumerator::TPairEnumerator(const TStringHashTable& table) : table_(&table) {
  ++table.iterators_;
}

TPairEnumerator::~TPairEnumerator() {
  // A moved-from enumerator has no table, so the count drops once for the pair.
  if (table_ != nullptr) --table_->iterators_;
}

TPairEnumerator::TPairEnumerator(TPairEnumerator&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)),
      current_(other.current_),
      nextBucket_(other.nextBucket_) {}

// `nextBucket_` is the bucket to try once the current chain ends. At the end `current_` is null
// and `nextBucket_` equals the bucket count, so further calls find nothing.
bool TPairEnumerator::MoveNext() {
  if (table_ == nullptr) return false;
  if (current_ != nullptr) current_ = current_->next.get();
  while (current_ == nullptr && nextBucket_ < table_->bucketCount()) {
    current_ = table_->buckets_[nextBucket_].get();
    ++nextBucket_;
  }
  return current_ != nullptr;
}

TPair TPairEnumerator::GetCurrent() const {
  return TPair{current_->key, current_->value};
}
const std::string& TPairEnumerator::currentKey() const {
  return current_->key;
}
const std::string& TPairEnumerator::currentValue() const {
  return current_->value;
}

}  // namespace setup

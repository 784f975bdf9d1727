// The files this run's copies became, by identity, so that no copy of
// the run replaces another: a flat table with open addressing.
#include "fileops/placed_copies.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The table.  Invariant: it holds
// the identity of each file that a copy of this process put in place
// under its target name or holds in the group in hand, and nothing else;
// it grows by one entry per copy and is cut only by a copy of the group
// that fails.  A later copy whose target name leads to one of them would
// replace a file whose only other copy the run has erased, or will at the
// group's end.
//
// A flat table with open addressing, so that each copy's look costs the
// same however many copies the run has made, and an entry costs its 16
// bytes and the table's slack (at most three quarters full): 128 KiB for
// a run of 5,000 copies, where a set of one heap node per entry took more
// than twice that.  Linear probing, and backward-shift deletion, so that
// an erased entry leaves no tombstone.  The empty slot is FileIdentity(),
// which no file has.
struct IdentityTable {
  std::vector<dos::FileIdentity> slots;  // empty, or a power of two of them
  size_t live = 0;
};
IdentityTable g_placed_copies;

size_t HomeSlot(const IdentityTable& table, const dos::FileIdentity& id) {
  // The mix of splitmix64: inode numbers come in runs, and the low bits of
  // the product pick the slot.
  uint64_t mixed = id.inode ^ (id.device * 0x9E3779B97F4A7C15u);
  mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9u;
  mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBu;
  mixed ^= mixed >> 31;
  return static_cast<size_t>(mixed) & (table.slots.size() - 1);
}

size_t NextSlot(const IdentityTable& table, size_t at) {
  return (at + 1) & (table.slots.size() - 1);
}

// The slot that holds `id`, or SIZE_MAX.
size_t FindSlot(const IdentityTable& table, const dos::FileIdentity& id) {
  if (table.slots.empty()) return SIZE_MAX;
  for (size_t at = HomeSlot(table, id); !(table.slots[at] == dos::FileIdentity());
       at = NextSlot(table, at)) {
    if (table.slots[at] == id) return at;
  }
  return SIZE_MAX;
}

void PutInFreeSlot(IdentityTable* table, const dos::FileIdentity& id) {
  size_t at = HomeSlot(*table, id);
  while (!(table->slots[at] == dos::FileIdentity())) at = NextSlot(*table, at);
  table->slots[at] = id;
}

// Adds `id` (not FileIdentity()) unless it is held already.
void AddIdentity(IdentityTable* table, const dos::FileIdentity& id) {
  if (FindSlot(*table, id) != SIZE_MAX) return;
  if ((table->live + 1) * 4 > table->slots.size() * 3) {
    std::vector<dos::FileIdentity> old(std::max<size_t>(64, table->slots.size() * 2));
    old.swap(table->slots);
    for (const dos::FileIdentity& held : old) {
      if (!(held == dos::FileIdentity())) PutInFreeSlot(table, held);
    }
  }
  PutInFreeSlot(table, id);
  ++table->live;
}

void RemoveIdentity(IdentityTable* table, const dos::FileIdentity& id) {
  size_t hole = FindSlot(*table, id);
  if (hole == SIZE_MAX) return;
  --table->live;
  // Backward shift: each later entry of the probe run whose home does not
  // lie between the hole and itself moves into the hole.
  for (size_t at = NextSlot(*table, hole); !(table->slots[at] == dos::FileIdentity());
       at = NextSlot(*table, at)) {
    size_t home = HomeSlot(*table, table->slots[at]);
    bool stays = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
    if (stays) continue;
    table->slots[hole] = table->slots[at];
    hole = at;
  }
  table->slots[hole] = dos::FileIdentity();
}

}  // namespace

bool IsPlacedCopy(const dos::FileIdentity& identity) {
  if (identity == dos::FileIdentity()) return false;  // no file under the name
  return FindSlot(g_placed_copies, identity) != SIZE_MAX;
}

void NotePlacedCopy(const dos::FileIdentity& identity) {
  if (!(identity == dos::FileIdentity())) AddIdentity(&g_placed_copies, identity);
}

void ForgetPlacedCopy(const dos::FileIdentity& identity) {
  if (!(identity == dos::FileIdentity())) RemoveIdentity(&g_placed_copies, identity);
}

void ForgetPlacedCopiesForTesting() { g_placed_copies = IdentityTable(); }

#include "ZANameIndex.h"

#include <algorithm>
#include <bit>

namespace zip {

namespace {

// The Fenwick tree over the slots: tree[k - 1] holds the sum of the slots' values in
// (k - lowbit(k), k], counted from 1.

// The number of items in the slots before slot.
std::int32_t ItemsBefore(const std::vector<std::int32_t>& tree, std::int32_t slot) {
  std::int32_t sum = 0;
  for (auto k = static_cast<std::uint32_t>(slot); k > 0; k &= k - 1) sum += tree[k - 1];
  return sum;
}

void AddToSlot(std::vector<std::int32_t>& tree, std::int32_t slot, std::int32_t delta) {
  const auto size = static_cast<std::uint32_t>(tree.size());
  for (auto k = static_cast<std::uint32_t>(slot) + 1; k <= size; k += k & (0u - k)) tree[k - 1] += delta;
}

// A new last slot holding value.
void AppendSlot(std::vector<std::int32_t>& tree, std::int32_t value) {
  const auto k = static_cast<std::uint32_t>(tree.size()) + 1;
  // Its node covers the slots from k - lowbit(k) + 1 to k: the new one and the nodes below it.
  std::int32_t sum = value;
  for (std::uint32_t below = k - 1, low = k - (k & (0u - k)); below > low; below &= below - 1) sum += tree[below - 1];
  tree.push_back(sum);
}

// The slot of the item that has count items in the slots before it.
std::int32_t SlotWithItemsBefore(const std::vector<std::int32_t>& tree, std::int32_t count) {
  std::uint32_t at = 0;  // the slots 1..at hold no more than count items
  for (std::uint32_t step = std::bit_floor(static_cast<std::uint32_t>(tree.size())); step > 0; step >>= 1) {
    if (at + step <= tree.size() && tree[at + step - 1] <= count) {
      at += step;
      count -= tree[at - 1];
    }
  }
  return static_cast<std::int32_t>(at);
}

}  // namespace

void TZANameIndex::Forget() {
  FPositions.clear();
  FTree.clear();
  FCount = -1;
}

void TZANameIndex::Build(const TZADirArray& dir) {
  FPositions.clear();
  FTree.clear();
  for (std::int32_t i = 0; i < dir.GetCount(); ++i) {
    FPositions[dir.ItemRef(i).Name].push_back(i);
    AppendSlot(FTree, 1);
  }
  FCount = dir.GetCount();
  ++FBuilds;
}

void TZANameIndex::Sync(const TZADirArray& dir) {
  if (FCount != dir.GetCount()) Build(dir);
}

std::int32_t TZANameIndex::SlotOf(std::int32_t index) const { return SlotWithItemsBefore(FTree, index); }

std::int32_t TZANameIndex::IndexOf(std::int32_t slot) const { return ItemsBefore(FTree, slot); }

void TZANameIndex::Insert(const std::string& name, std::int32_t slot) {
  std::vector<std::int32_t>& at = FPositions[name];
  at.insert(std::lower_bound(at.begin(), at.end(), slot), slot);
}

void TZANameIndex::Erase(const std::string& name, std::int32_t slot) {
  const auto found = FPositions.find(name);
  if (found == FPositions.end()) return;
  std::vector<std::int32_t>& at = found->second;
  const auto it = std::lower_bound(at.begin(), at.end(), slot);
  if (it != at.end() && *it == slot) at.erase(it);
  if (at.empty()) FPositions.erase(found);
}

std::int32_t TZANameIndex::Find(const TZADirArray& dir, const std::string& name) {
  Sync(dir);
  for (int pass = 0; pass < 2; ++pass) {
    const auto found = FPositions.find(name);
    if (found == FPositions.end()) return -1;
    const std::int32_t index = IndexOf(found->second.front());
    if (index < dir.GetCount() && dir.ItemRef(index).Name == name) return index;
    // An item renamed behind the index's back: it is built again, once.
    Build(dir);
  }
  return -1;
}

bool TZANameIndex::AnyOtherWithPrefix(const TZADirArray& dir, const std::string& prefix, std::int32_t except) {
  Sync(dir);
  const std::int32_t exceptSlot = except >= 0 && except < FCount ? SlotOf(except) : -1;
  // The names that begin with prefix follow one another from the first one not below it.
  for (auto it = FPositions.lower_bound(prefix); it != FPositions.end() && it->first.starts_with(prefix); ++it) {
    const std::vector<std::int32_t>& at = it->second;
    if (at.size() > 1 || at.front() != exceptSlot) return true;
  }
  return false;
}

void TZANameIndex::Added(const TZADirArray& dir, std::int32_t index) {
  if (FCount < 0) return;
  if (FCount + 1 != dir.GetCount() || index != FCount) {
    Forget();
    return;
  }
  Insert(dir.ItemRef(index).Name, static_cast<std::int32_t>(FTree.size()));
  AppendSlot(FTree, 1);
  FCount = dir.GetCount();
}

void TZANameIndex::Renamed(const TZADirArray& dir, std::int32_t index, const std::string& oldName) {
  if (FCount < 0) return;
  if (FCount != dir.GetCount()) {
    Forget();
    return;
  }
  const std::string& name = dir.ItemRef(index).Name;
  if (name == oldName) return;
  const std::int32_t slot = SlotOf(index);
  Erase(oldName, slot);
  Insert(name, slot);
}

void TZANameIndex::Removed(const TZADirArray& dir, std::int32_t index, const std::string& oldName) {
  if (FCount < 0) return;
  if (FCount != dir.GetCount() + 1 || index < 0 || index >= FCount) {
    Forget();
    return;
  }
  // The items after it are one place further forward now: its slot, emptied, no longer counts.
  const std::int32_t slot = SlotOf(index);
  Erase(oldName, slot);
  AddToSlot(FTree, slot, -1);
  FCount = dir.GetCount();
}

}  // namespace zip

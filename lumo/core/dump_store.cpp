// Dump store; see dump_store.h.
#include "dump_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lumo {

// Keeps map copies in one zeroed block, filled from slot 0 upwards and released with free because
// calloc supplied it.
void DumpStore::Free::operator()(DeltaMap* p) const { std::free(p); }

DumpStore::DumpStore() : maps_(static_cast<DeltaMap*>(std::calloc(kCapacity, sizeof(DeltaMap)))) {
  if (!maps_) throw std::bad_alloc();
}

bool DumpStore::Record(const DeltaMap& map, int first, int second) {
  if (count_ >= kCapacity) return false;
  DeltaMap& slot = maps_.get()[count_++];
  const int rows = std::clamp(first, 0, kMapSize);
  const int cols = std::clamp(second, 0, kMapSize);
  // Cells outside the area read as zero, since calloc or Clear left the slot zeroed.
  for (int i = 0; i < rows; ++i) std::memcpy(slot.v[i], map.v[i], cols * sizeof(std::int32_t));
  return true;
}

void DumpStore::Clear() {
  // Stops at the used slots, so pages never written stay untouched.
  std::memset(maps_.get(), 0, static_cast<std::size_t>(count_) * sizeof(DeltaMap));
  count_ = 0;
}

}  // namespace lumo

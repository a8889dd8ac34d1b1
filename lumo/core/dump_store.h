// Recorded delta maps for the CSV dump at the end of a run.
//
// Problem: with map dumping on, the host wants every finished code-type-1
// map of a run written out when acquisition stops, at up to a thousand maps.
// Solution: a store of 1,024 maps allocated once (zero pages from the system,
// so an unused store costs no memory) and a count; maps beyond the capacity
// are not recorded.
#pragma once

#include <cstdint>
#include <memory>

#include "maps.h"

namespace lumo {

class DumpStore {
 public:
  static constexpr int kCapacity = 1024;

  DumpStore();

  // Copies the area [0, first) x [0, second) of `map` into the next slot;
  // false when the store is full.
  bool Record(const DeltaMap& map, int first, int second);
  int count() const { return count_; }
  const DeltaMap& map(int i) const { return maps_.get()[i]; }
  // Zeroes the recorded maps and empties the store.
  void Clear();

 private:
  struct Free {
    void operator()(DeltaMap* p) const;
  };
  std::unique_ptr<DeltaMap, Free> maps_;
  int count_ = 0;
};

}  // namespace lumo

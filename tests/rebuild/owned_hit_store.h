#pragma once
// A hit store that a test owns: its tables go when the test ends.

#include "scan/hit_store.h"

namespace trovium::test {

struct OwnedHitStore : HitStore {
  OwnedHitStore() = default;
  OwnedHitStore(const OwnedHitStore&) = delete;
  OwnedHitStore& operator=(const OwnedHitStore&) = delete;
  ~OwnedHitStore() { ReleaseHitStore(*this); }
};

}  // namespace trovium::test

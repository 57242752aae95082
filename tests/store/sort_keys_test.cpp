/*
 * Checks SortList and EntryBefore on a 100000-record random volume whose entries are shuffled,
 * with about one in seven marked hidden through a resolver that returns null. The first test
 * compares every key and direction with a stable reference sort of the shown entries, followed by
 * the hidden ones in their input order. The second checks that EntryBefore is a strict weak
 * ordering and that hidden entries form one block at the end. The last shows that descending name
 * order reverses folders-first, so files come first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "store/random_store.h"
#include "store/sort_keys.h"
#include "store/volume_builder.h"

namespace trovium {
namespace {

std::string Lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// The key of a record as a tuple the standard library orders: folders first
// by name, names compared as lower-case byte strings.
std::tuple<int, std::string, uint64_t> ReferenceKey(const FileRecord& r, SortKey key) {
  switch (key) {
    // Directories get 0 so they sort ahead of files ascending; reversing the whole tuple for
    // descending puts files first.
    case kSortByName: return {r.is_dir() ? 0 : 1, Lowered(r.name), 0};
    // Size and time keys have no folder-first rule in the reference.
    case kSortBySize: return {0, "", r.size};
    case kSortByCtime: return {0, "", r.ctime};
    default: return {0, "", r.mtime};
  }
}

struct Fixture {
  VolumeRecord v = test::RandomVolume(100000, 99);
  std::vector<uint32_t> list;
  std::vector<uint8_t> hidden;
  Fixture() {
    std::mt19937_64 rng(5);
    hidden.assign(v.file_count, 0);
    for (uint32_t i = 0; i < v.file_count; ++i)
      if (GetRecord(v, i)) {
        list.push_back(i);
        hidden[i] = rng() % 7 == 0;
      }
    // Shuffling makes the input order differ from index order, so stability of equal keys is
    // actually tested.
    std::shuffle(list.begin(), list.end(), rng);
  }
  // A null result is how SortList and EntryBefore see a hidden entry.
  const FileRecord* Resolve(uint32_t i) const { return hidden[i] ? nullptr : GetRecord(v, i); }
};

TEST(SortKeys, EveryKeyAndDirectionMatchesAStableReferenceWithHiddenEntriesLast) {
  const Fixture fx;
  for (SortKey key : {kSortByName, kSortBySize, kSortByCtime, kSortByMtime})
    for (bool ascending : {true, false}) {
      SCOPED_TRACE(std::to_string(key) + (ascending ? " asc" : " desc"));
      std::vector<uint32_t> got = fx.list;
      SortList(got, key, ascending, [&](uint32_t i) { return fx.Resolve(i); });

      std::vector<uint32_t> shown, rest;
      // Hidden entries keep their shuffled order, so SortList must not reorder them.
      for (uint32_t i : fx.list) (fx.hidden[i] ? rest : shown).push_back(i);
      std::stable_sort(shown.begin(), shown.end(), [&](uint32_t a, uint32_t b) {
        const auto ka = ReferenceKey(fx.v.files[a], key), kb = ReferenceKey(fx.v.files[b], key);
        // Descending swaps the comparison instead of reversing the result, so equal keys still
        // keep their input order.
        return ascending ? ka < kb : kb < ka;
      });
      shown.insert(shown.end(), rest.begin(), rest.end());
      ASSERT_EQ(got, shown);
    }
}

TEST(SortKeys, TheEntryOrderIsAStrictWeakOrderingForAnySort) {
  const Fixture fx;
  for (SortKey key : {kSortByName, kSortBySize, kSortByCtime, kSortByMtime})
    for (bool ascending : {true, false}) {
      SCOPED_TRACE(std::to_string(key) + (ascending ? " asc" : " desc"));
      auto before = [&](uint32_t a, uint32_t b) { return EntryBefore(fx.Resolve(a), fx.Resolve(b), key, ascending); };
      std::vector<uint32_t> a = fx.list, b = fx.list;
      // An unstable and a stable sort with the same comparator must agree up to equivalence if the
      // comparator is a strict weak ordering.
      std::sort(a.begin(), a.end(), before);
      std::stable_sort(b.begin(), b.end(), before);
      ASSERT_TRUE(std::is_sorted(a.begin(), a.end(), before));
      // Both sorts put every entry in the same class of equivalent ones.
      for (size_t k = 0; k < a.size(); ++k) ASSERT_FALSE(before(a[k], b[k]) || before(b[k], a[k])) << k;
      // Irreflexive, and the hidden entries are one class at the end.
      std::mt19937_64 rng(key);
      for (int n = 0; n < 20000; ++n) {
        const uint32_t x = a[rng() % a.size()], y = a[rng() % a.size()], z = a[rng() % a.size()];
        ASSERT_FALSE(before(x, x));
        ASSERT_FALSE(before(x, y) && before(y, x));
        const bool xy = !before(x, y) && !before(y, x), yz = !before(y, z) && !before(z, y);
        // Equivalence must be transitive: if x~y and y~z then neither of x, z comes before the
        // other.
        ASSERT_FALSE(xy && yz && (before(x, z) || before(z, x)));
      }
      // Everything from the first hidden entry on must be hidden.
      const auto first_hidden = std::find_if(a.begin(), a.end(), [&](uint32_t i) { return fx.hidden[i] != 0; });
      ASSERT_TRUE(std::all_of(first_hidden, a.end(), [&](uint32_t i) { return fx.hidden[i] != 0; }));
    }
}

TEST(SortKeys, DescendingNamesPutFilesFirstThenFolders) {
  VolumeRecord v = test::BaseVolume();
  const char* dirs[] = {"b", "A", "c"};
  const char* files[] = {"e.txt", "D.txt", "a.txt", "Ab", "ab.txt"};
  uint32_t i = 6;
  std::vector<uint32_t> list;
  for (const char* d : dirs) list.push_back(test::Put(v, i++, kRootIndex, d, kStateDir));
  for (const char* f : files) list.push_back(test::Put(v, i++, kRootIndex, f, kStateFile));
  auto resolve = [&](uint32_t k) { return GetRecord(v, k); };
  SortList(list, kSortByName, false, resolve);
  std::vector<std::string> names;
  for (uint32_t k : list) names.push_back(v.files[k].name);
  // Lower-cased descending: "ab.txt" > "ab" because the longer string wins on a shared prefix, and
  // "ab" > "a.txt" because 'b' follows '.'.
  EXPECT_EQ(names, (std::vector<std::string>{"e.txt", "D.txt", "ab.txt", "Ab", "a.txt", "c", "b", "A"}));
  std::vector<uint32_t> same = list;
  // kSortNone leaves the list as it is.
  SortList(same, kSortNone, true, resolve);
  EXPECT_EQ(same, list);
}

}  // namespace
}  // namespace trovium

#include "catalogue_sort.h"

#include <utility>

namespace {

// True when the earlier record `a` must move behind the key `k` in ascending order.
bool Before(const CatalogueEntry& a, const CatalogueEntry& k, int column) {
  switch (column) {
    case 1:
      return a.m_locked == 0 && k.m_locked != 0;
    case 2:
      return a.m_title.compare(k.m_title) > 0;  // char_traits compares as unsigned bytes
    case 3:
      return k.m_recordedAt < a.m_recordedAt;
    case 4:
      return k.m_duration < a.m_duration;
    case 5:
      return k.m_bitRate < a.m_bitRate;
    default:
      return false;
  }
}

}  // namespace

bool SortCatalogue(CatalogueEntry* entries, int count, int column, bool ascending) {
  if (column < 0 || column > 5) {
    return false;
  }
  if (column == 0 || entries == nullptr) {
    return true;
  }
  for (int i = 1; i < count; ++i) {
    CatalogueEntry key = std::move(entries[i]);
    int j = i - 1;
    while (j >= 0 &&
           (ascending ? Before(entries[j], key, column) : !Before(entries[j], key, column))) {
      entries[j + 1] = std::move(entries[j]);
      --j;
    }
    entries[j + 1] = std::move(key);
  }
  return true;
}

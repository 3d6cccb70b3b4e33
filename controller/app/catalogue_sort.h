#pragma once
// Sorting of the document's catalogue by a list column: a stable insertion sort whose
// descending order negates the ascending comparison (so equal records change places).

#include "catalogue_entry.h"

// Columns: 1 lock (locked first), 2 title (byte-wise), 3 recording date, 4 duration, 5 bit rate.
// Column 0 keeps the recorder's order. False for a column outside 0..5.
bool SortCatalogue(CatalogueEntry* entries, int count, int column, bool ascending);

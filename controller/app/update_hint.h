#pragma once
// What the document announces through UpdateAll, and the views and bars that hear it.

// Who reacts to which hint is up to each observer.
enum class UpdateHint : int {
  kConnected = 1,      // connection or refresh finished (catalogue, thumbnails and generation)
  kCatalogueRead = 2,  // catalogue re-read
  kDisconnected = 3,   // disconnected: the catalogue is empty
  kSelection = 4,      // selection or multi-selection changed
  kHover = 5,          // the recording under the mouse in the thumbnail view changed
  kLock = 6,           // a recording's lock state changed
  kRenamed = 7,        // a recording was renamed
  kDeleted = 8,        // a recording was deleted or joined away
  kSorted = 9,         // the catalogue was re-sorted, or a multi-join finished
  kMultiMode = 10,     // multi-selection mode switched on or off
  kMultiJoinOn = 11,   // the multi-file join window opened: lock marks on
  kMultiJoinOff = 12,  // the multi-file join window closed: lock marks off
};

// A view or a bar that hears the document's hints.
class CDocObserver {
 public:
  virtual ~CDocObserver() = default;
  virtual void OnDocUpdate(UpdateHint hint) = 0;
};

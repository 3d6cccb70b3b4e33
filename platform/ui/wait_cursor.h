#pragma once
// Shows the busy cursor for the lifetime of the object (nests).

class CWaitCursor final {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

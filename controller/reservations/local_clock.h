#pragma once
// The source of the current local date and time for the reservation rules. The list, the
// validation and the dialogs take a clock, so tests set the time instead of waiting for it;
// CSystemClock is the only place that reads the system time.

#include "reserve_types.h"

class LocalClock {
 public:
  virtual ~LocalClock() = default;
  // The current local date and time; m_dayOfWeek is filled (0 Sunday .. 6 Saturday).
  virtual SystemTime Now() const = 0;
};

// Reads the system's local wall-clock time.
class CSystemClock final : public LocalClock {
 public:
  SystemTime Now() const override;
};

// A clock that stands still at the time it was set to (for tests and demonstrations).
class CManualClock final : public LocalClock {
 public:
  CManualClock() = default;
  explicit CManualClock(const SystemTime& now) { Set(now); }
  // Sets the time; m_dayOfWeek is recomputed from the date.
  void Set(const SystemTime& now);
  SystemTime Now() const override { return m_now; }

 private:
  SystemTime m_now;
};

// The process's system clock (stateless, shared).
const LocalClock& SystemClock();

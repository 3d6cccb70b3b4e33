#pragma once
// Counts the allocations made through operator new: those of the whole process, and those of a
// thread between ThreadAllocationCount's construction and Stop. A benchmark that links this
// library gets the counting operator new and delete in place of the standard ones; they keep
// malloc and free underneath.

#include <cstdint>

// Allocations of the process so far (every thread).
std::uint64_t ProcessAllocations();

// Counts the allocations of the thread that creates it.
class ThreadAllocationCount final {
 public:
  ThreadAllocationCount();
  ~ThreadAllocationCount() { Stop(); }
  ThreadAllocationCount(const ThreadAllocationCount&) = delete;
  ThreadAllocationCount& operator=(const ThreadAllocationCount&) = delete;

  // Ends the count; the allocations counted.
  std::uint64_t Stop();
};

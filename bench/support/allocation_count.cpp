/*
 * Replaces the global operator new and delete so that each successful or failed request passes
 * through Count before memory is sought. Count feeds a process-wide atomic total and, while the
 * calling thread has counting switched on, a thread-local one. The array forms forward to the
 * single-object forms, so an array is counted once; the deletes only free.
 */
#include "allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> g_allocations{0};  // every allocation of the process
thread_local bool t_counting = false;         // the thread's ThreadAllocationCount runs
thread_local std::uint64_t t_allocations = 0;

void Count() {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (t_counting) ++t_allocations;
}

}  // namespace

std::uint64_t ProcessAllocations() {
  return g_allocations.load(std::memory_order_relaxed);
}

// The count belongs to the thread, not the object: a second instance on the same thread restarts
// it from zero.
ThreadAllocationCount::ThreadAllocationCount() {
  t_allocations = 0;
  t_counting = true;
}

std::uint64_t ThreadAllocationCount::Stop() {
  t_counting = false;
  return t_allocations;
}

// The replacements pair malloc with free by construction.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  Count();
  // malloc(0) may return null, which would be taken for exhaustion, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return ::operator new(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
  Count();
  const std::size_t a = static_cast<std::size_t>(align);
  // Rounds the size up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at
  // alignment 64 become 128.
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return ::operator new(size, align);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

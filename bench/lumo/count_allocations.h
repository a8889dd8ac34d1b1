// Heap allocations of a benchmark program, counted over the whole malloc
// family: the program defines malloc, calloc, realloc, free and the aligned
// forms, so every allocation in the process lands here (operator new, and
// the C libraries' own: SDL, SDL_ttf, fontconfig) and is passed on to the C
// library's allocator. Include from exactly one source file of the program.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace bench_support {
inline std::atomic<long> g_allocations{0};
inline void CountAllocation() { g_allocations.fetch_add(1, std::memory_order_relaxed); }
}  // namespace bench_support

// The C library's allocator under its own names (glibc exports them).
extern "C" {
void* __libc_malloc(std::size_t n) noexcept;
void* __libc_calloc(std::size_t count, std::size_t n) noexcept;
void* __libc_realloc(void* p, std::size_t n) noexcept;
void __libc_free(void* p) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t n) noexcept;

void* malloc(std::size_t n) noexcept {
  bench_support::CountAllocation();
  return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) noexcept {
  bench_support::CountAllocation();
  return __libc_calloc(count, n);
}
// A realloc allocates unless it only frees.
void* realloc(void* p, std::size_t n) noexcept {
  if (p == nullptr || n != 0) bench_support::CountAllocation();
  return __libc_realloc(p, n);
}
void free(void* p) noexcept { __libc_free(p); }
void* memalign(std::size_t alignment, std::size_t n) noexcept {
  bench_support::CountAllocation();
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) noexcept {
  bench_support::CountAllocation();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) noexcept {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof(void*) != 0) return EINVAL;
  bench_support::CountAllocation();
  void* p = __libc_memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}

#pragma once
// Buffers sized for the worst case of which a normal run writes only the start (a backlog
// that fills only while the GUI thread stalls). They come straight from the system as fresh
// zero pages, so only what is written ever becomes resident: memory from the general heap
// may be pages some earlier, freed allocation had already written, which stay resident for
// as long as the buffer lives.

#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace ostrel {

struct UntouchedPagesRelease {
  std::size_t bytes = 0;
  void operator()(void* p) const noexcept {
    if (p) ::munmap(p, bytes);
  }
};

template <class T>
using UntouchedArray = std::unique_ptr<T[], UntouchedPagesRelease>;

// `count` zero-valued elements; throws std::bad_alloc when the system has no room.
template <class T>
UntouchedArray<T> MakeUntouchedArray(std::size_t count) {
  static_assert(std::is_trivially_default_constructible_v<T> &&
                std::is_trivially_destructible_v<T>);
  if (count > (std::size_t(-1) / 2) / sizeof(T)) throw std::bad_alloc();
  const std::size_t bytes = count == 0 ? 1 : count * sizeof(T);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return UntouchedArray<T>(static_cast<T*>(p), UntouchedPagesRelease{bytes});
}

}  // namespace ostrel

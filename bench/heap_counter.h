// The heap memory a benchmark program holds, counted by replacing the global
// operator new and delete: the bytes held now and the most held since the
// last ResetPeak. Included by one source file of a program only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace heap {

inline std::atomic<std::size_t> held{0};
inline std::atomic<std::size_t> peak{0};

inline void ResetPeak() {
    peak.store(held.load());
}

inline std::size_t Peak() {
    return peak.load();
}

// Each block carries its size in front of it, on a boundary fit for any type.
constexpr std::size_t kHeader = alignof(std::max_align_t);

inline void* Take(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t now = held.fetch_add(size) + size;
    std::size_t before = peak.load();
    while (now > before && !peak.compare_exchange_weak(before, now)) {
    }
    return block + kHeader;
}

inline void Give(void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    held.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

} // namespace heap

void* operator new(std::size_t size) {
    return heap::Take(size);
}
void* operator new[](std::size_t size) {
    return heap::Take(size);
}
void operator delete(void* pointer) noexcept {
    heap::Give(pointer);
}
void operator delete[](void* pointer) noexcept {
    heap::Give(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    heap::Give(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    heap::Give(pointer);
}

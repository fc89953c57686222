#pragma once
// A size-class pool for the engine's many small blocks (rows, field tables,
// keys). No per-block header; freed blocks go back to their class's free
// list. The engine runs on the UI thread only, so the pool takes no lock.
#include <cstddef>
#include <type_traits>
#include <utility>

namespace datalist_pool {
void* Allocate(std::size_t size);
void Free(void* p, std::size_t size);
// Asks for huge pages over the 2 MB-aligned part of a large block that has
// not been written yet: a fresh 4 KB page costs a fault each, and a list of
// a million rows touches tens of thousands of them.
void AdviseHugePages(const void* p, std::size_t size);
// A large block for a pass over every row (sort entries, key entries),
// uninitialised: from 2 MB up it is mapped on its own in huge pages and
// set up at once, since faulting in tens of thousands of fresh 4 KB pages
// one by one costs more than the pass itself. Any thread may call these.
void* AllocateLarge(std::size_t size);
void FreeLarge(void* p, std::size_t size);

// An array of `count` trivially copyable items in such a block.
template <class T>
class LargeArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    LargeArray() = default;
    explicit LargeArray(std::size_t count)
        : FData(static_cast<T*>(AllocateLarge(count * sizeof(T)))), FCount(count)
    {
    }
    ~LargeArray() { FreeLarge(FData, FCount * sizeof(T)); }
    LargeArray(const LargeArray&) = delete;
    LargeArray& operator=(const LargeArray&) = delete;
    LargeArray(LargeArray&& other) noexcept
        : FData(std::exchange(other.FData, nullptr)), FCount(std::exchange(other.FCount, 0))
    {
    }
    LargeArray& operator=(LargeArray&& other) noexcept
    {
        std::swap(FData, other.FData);
        std::swap(FCount, other.FCount);
        return *this;
    }
    T* data() const { return FData; }
    std::size_t size() const { return FCount; }
    T& operator[](std::size_t i) const { return FData[i]; }

private:
    T* FData = nullptr;
    std::size_t FCount = 0;
};
}  // namespace datalist_pool

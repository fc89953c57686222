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
// Sets up every page of a writable block at once (its contents are kept).
// A large block is shared out among a few threads: on fresh memory each
// page costs the system far more than the call, and the pages of one block
// can be set up side by side. Any thread may call it.
void Populate(void* p, std::size_t size);
// Room for `count` more blocks of `size` bytes before a load makes them
// one by one: the free blocks first, then one slab of the rest, its pages
// set up at once. Blocks made past the reserve come as usual.
void Reserve(std::size_t size, std::size_t count);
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

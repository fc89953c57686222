#pragma once
// A size-class pool for the engine's many small blocks (rows, field tables,
// keys). No per-block header; freed blocks go back to their class's free
// list. The engine runs on the UI thread only, so the pool takes no lock.
#include <cstddef>

namespace datalist_pool {
void* Allocate(std::size_t size);
void Free(void* p, std::size_t size);
// Asks for huge pages over the 2 MB-aligned part of a large block that has
// not been written yet: a fresh 4 KB page costs a fault each, and a list of
// a million rows touches tens of thousands of them.
void AdviseHugePages(const void* p, std::size_t size);
}  // namespace datalist_pool

#pragma once
// A size-class pool for the engine's many small blocks (rows, field tables,
// keys). No per-block header; freed blocks go back to their class's free
// list. The engine runs on the UI thread only, so the pool takes no lock.
#include <cstddef>

namespace datalist_pool {
void* Allocate(std::size_t size);
void Free(void* p, std::size_t size);
}  // namespace datalist_pool

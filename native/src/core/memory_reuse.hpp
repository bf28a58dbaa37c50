#pragma once

namespace zorvia::core {

// Keeps freed heap memory in the process for the next allocation instead of handing it back to
// the system at once. A page call can carry megabytes of text; without this every such buffer
// is mapped afresh and faulted in page by page, which costs more than the work done on it.
void keep_freed_memory_for_reuse();

// Blocks of this size and more get mappings of their own once the reuse above is on.
inline constexpr int mapped_block_threshold = 3 << 20;

// Hands the freed memory kept so far back to the system. Called once start-up is over: what it
// freed (configuration text, decompressed files, the engine's own set-up) is not needed again.
void return_freed_memory();

} // namespace zorvia::core

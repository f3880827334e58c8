#pragma once
// Allocator settings of a process that answers keystrokes.

namespace mivela {

// Every key allocates and frees a few megabytes of short-lived candidate
// data. By default the C library hands freed memory at the top of the heap
// back to the system after each burst, which costs system calls and
// cross-thread TLB flushes on the next key; this keeps up to 32 MiB of freed
// heap for reuse instead. Call once, early in main.
void keepFreedHeapForReuse();

}  // namespace mivela

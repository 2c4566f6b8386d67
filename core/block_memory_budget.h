#ifndef ZORU_CORE_BLOCK_MEMORY_BUDGET_H_
#define ZORU_CORE_BLOCK_MEMORY_BUDGET_H_

#include <atomic>
#include <cstdint>

namespace zoru2 {

// The bytes that the buffers of decompressed blocks of one read may hold at
// once, over all the threads of the read, unless the caller's option says
// otherwise. A compressed block states its raw size up front; a small file
// can state many large ones, so the readers of compressed formats (OASIS
// CBLOCKs, KVR blocks) draw every buffer from one such budget per read.
inline constexpr uint64_t kDefaultMaxBlockMemory = uint64_t{4} << 30;

enum class BudgetTake {
  kTaken,       // the bytes are the caller's until it gives them back
  kOverBudget,  // more than the whole budget: no number of threads helps
  kNoRoomNow,   // other holders have the rest; one thread alone would fit
};

// Takes n bytes from what is `left` of a budget of `total` bytes. Lock-free,
// safe from every thread of the read; a refusal takes nothing.
inline BudgetTake TakeFromBudget(std::atomic<uint64_t>& left, uint64_t total, uint64_t n) {
  if (n > total) return BudgetTake::kOverBudget;
  uint64_t now = left.load();
  do {
    if (n > now) return BudgetTake::kNoRoomNow;
  } while (!left.compare_exchange_weak(now, now - n));
  return BudgetTake::kTaken;
}

// Gives back n bytes taken with TakeFromBudget.
inline void GiveToBudget(std::atomic<uint64_t>& left, uint64_t n) {
  if (n != 0) left.fetch_add(n);
}

}  // namespace zoru2

#endif  // ZORU_CORE_BLOCK_MEMORY_BUDGET_H_

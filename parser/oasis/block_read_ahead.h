#ifndef ZORU_PARSER_OASIS_BLOCK_READ_AHEAD_H_
#define ZORU_PARSER_OASIS_BLOCK_READ_AHEAD_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct libdeflate_decompressor;

namespace parser::oasis {

// DEFLATE cannot expand one input byte to more than 1032 output bytes; a
// CBLOCK size beyond that (plus a little slack) or beyond the cap is a
// damaged field, refused before any storage is sized by it.
inline constexpr uint64_t kDeflateMaxRatio = 1032;
inline constexpr uint64_t kDeflateSlack = 64;
inline constexpr uint64_t kMaxBlockSize = uint64_t{1} << 30;

// Inflates the compressed blocks that follow one another in the input on a
// thread of its own, a few blocks ahead of the parser that reads their
// records, so that a long run of blocks (one huge cell) is parsed while the
// next blocks are being inflated.
//
// It guesses only that a CBLOCK record follows right after the compressed
// bytes of the previous one; when the parser asks for another offset, the
// blocks held are dropped and the parser inflates that block itself. A block
// is handed over only when its record fields match those the parser read.
//
// Every buffer it holds is drawn from the read's block budget and given back
// when dropped; when the budget has no room, it simply stops guessing. Its
// thread is joined by Stop and by the destructor.
class BlockReadAhead {
 public:
  // Over an input held in memory (not copied; it must outlive this object).
  BlockReadAhead(const uint8_t* data, uint64_t size, std::atomic<uint64_t>* budget_left,
                 uint64_t kept_storage);
  // Over a plain file, read with its own descriptor.
  BlockReadAhead(const std::string& path, uint64_t size, std::atomic<uint64_t>* budget_left,
                 uint64_t kept_storage);
  ~BlockReadAhead();
  BlockReadAhead(const BlockReadAhead&) = delete;
  BlockReadAhead& operator=(const BlockReadAhead&) = delete;

  // The block whose record starts at `at` with the given sizes, if it was
  // inflated ahead (waiting for it when it is being inflated): its buffer is
  // swapped into storage (the old one is kept for reuse or given back) and
  // true comes back with libdeflate's result and the bytes produced. False:
  // the caller inflates it; whatever was held ahead is dropped.
  bool Take(uint64_t at, uint64_t uncompressed, uint64_t compressed, std::vector<uint8_t>& storage,
            int& result, size_t& produced);
  // The parser stands before a record at `next`: when nothing is being read
  // ahead, start guessing there.
  void Continue(uint64_t next);
  // Drops and gives back every buffer held (the parser needs the budget).
  void Drop();
  // Ends the thread; nothing more is read ahead.
  void Stop();

  // Blocks kept inflated ahead of the parser at most.
  static constexpr size_t kDepth = 3;
  // Spare buffers kept for reuse at most.
  static constexpr size_t kFree = 2;

 private:
  struct Block {
    uint64_t at = 0;
    uint64_t uncompressed = 0;
    uint64_t compressed = 0;
    std::vector<uint8_t> data;
    int result = 0;
    size_t produced = 0;
    uint64_t next = 0;  // the offset right after its compressed bytes
  };
  static constexpr uint64_t kNone = ~uint64_t{0};

  void Run();
  // Inflates the block whose record starts at `at`; false when the bytes
  // there are not a usable CBLOCK record (or the budget has no room).
  bool Inflate(uint64_t at, Block& block);
  // The bytes [offset, offset + n) of the input in scratch_ (file input) or
  // in place; null when they cannot be read.
  const uint8_t* Bytes(uint64_t offset, uint64_t n);
  bool ReadAt(uint64_t offset, uint64_t n, uint8_t* out) const;
  bool Reserve(uint64_t n);
  void Give(uint64_t n);
  // Makes out at least n bytes (reusing what it holds), its size counted
  // in the budget; false when the budget has no room.
  bool Buffer(uint64_t n, std::vector<uint8_t>& out);
  void DropLocked();
  void Release(std::vector<uint8_t>& v);

  const uint8_t* data_ = nullptr;
  int fd_ = -1;
  uint64_t size_ = 0;
  std::atomic<uint64_t>* budget_left_ = nullptr;
  uint64_t kept_storage_ = 0;
  libdeflate_decompressor* decompressor_ = nullptr;
  std::vector<uint8_t> scratch_;  // compressed bytes of file input

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> ready_;                 // in input order
  std::vector<std::vector<uint8_t>> free_;  // buffers for reuse (kFree at most)
  uint64_t next_ = kNone;                   // the record to inflate next
  uint64_t busy_ = kNone;                   // the record being inflated
  uint64_t generation_ = 0;                 // bumped by every drop
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace parser::oasis

#endif  // ZORU_PARSER_OASIS_BLOCK_READ_AHEAD_H_

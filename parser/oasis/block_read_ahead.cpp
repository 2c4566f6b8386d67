/*
 * Inflates CBLOCK deflate blocks on a background thread ahead of the parser, reading from memory
 * or from its own descriptor. Continue sets the next offset and starts the thread. Run inflates
 * outside the lock and, after each success, chains to the following block, queuing at most kDepth
 * results. Take hands over the front result only when its offset and sizes match, and swaps
 * buffers; a mismatch drops everything. A generation counter makes Run discard a block that was in
 * flight during a drop. Buffer sizes are charged to a shared budget.
 */
#include "parser/oasis/block_read_ahead.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/block_memory_budget.h"

namespace parser::oasis {

namespace {

// CBLOCK id, then three unsigned integers of at most 10 bytes each.
constexpr uint64_t kMaxHeaderSize = 31;

// Reads 7-bit groups, lowest first, while the top bit is set: 0x96 0x01 gives 0x16 + (1 << 7) =
// 150. A tenth byte may add only one bit, and running out of input fails.
bool ReadUInt(const uint8_t*& p, const uint8_t* end, uint64_t& out) {
  out = 0;
  for (unsigned shift = 0; p < end && shift < 64; shift += 7) {
    const uint8_t b = *p++;
    const uint64_t part = b & 0x7F;
    if (shift == 63 && part > 1) return false;
    out |= part << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace

BlockReadAhead::BlockReadAhead(const uint8_t* data, uint64_t size,
                               std::atomic<uint64_t>* budget_left, uint64_t kept_storage)
    : data_(data), size_(size), budget_left_(budget_left), kept_storage_(kept_storage) {}

BlockReadAhead::BlockReadAhead(const std::string& path, uint64_t size,
                               std::atomic<uint64_t>* budget_left, uint64_t kept_storage)
    : size_(size), budget_left_(budget_left), kept_storage_(kept_storage) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

BlockReadAhead::~BlockReadAhead() {
  Stop();
  // Stop has already joined the thread, so Run no longer touches these lists.
  for (Block& b : ready_) Release(b.data);
  for (std::vector<uint8_t>& v : free_) Release(v);
  Release(scratch_);
  if (fd_ >= 0) ::close(fd_);
  if (decompressor_ != nullptr) libdeflate_free_decompressor(decompressor_);
}

bool BlockReadAhead::Take(uint64_t at, uint64_t uncompressed, uint64_t compressed,
                          std::vector<uint8_t>& storage, int& result, size_t& produced) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!ready_.empty()) {
      Block& b = ready_.front();
      if (b.at != at || b.uncompressed != uncompressed || b.compressed != compressed) break;
      storage.swap(b.data);
      result = b.result;
      produced = b.produced;
      // The parser's previous buffer is counted in the budget already.
      if (b.data.size() <= kept_storage_ && free_.size() < kFree) {
        free_.push_back(std::move(b.data));
      } else {
        Release(b.data);
      }
      ready_.pop_front();
      changed_.notify_all();
      return true;
    }
    // Waits only while this exact offset is being inflated; otherwise the block will never arrive.
    if (busy_ != at || stop_) break;
    changed_.wait(lock);
  }
  DropLocked();
  return false;
}

void BlockReadAhead::Continue(uint64_t next) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Nothing is redirected while a block is in flight or queued.
  if (stop_ || busy_ != kNone || !ready_.empty() || next_ != kNone) return;
  next_ = next;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (...) {
      // No thread: the parser inflates every block itself.
      stop_ = true;
      next_ = kNone;
      return;
    }
  }
  changed_.notify_all();
}

void BlockReadAhead::Drop() {
  std::unique_lock<std::mutex> lock(mutex_);
  DropLocked();
  // The block being inflated is given back by the thread when it is done.
  changed_.wait(lock, [this] { return busy_ == kNone; });
}

void BlockReadAhead::DropLocked() {
  // Run compares this with the value it saw when it started a block, and discards that block if
  // they differ.
  ++generation_;
  next_ = kNone;
  for (Block& b : ready_) Release(b.data);
  ready_.clear();
  for (std::vector<uint8_t>& v : free_) Release(v);
  free_.clear();
  changed_.notify_all();
}

void BlockReadAhead::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void BlockReadAhead::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // A block is started only when there is a target and room in ready_.
    changed_.wait(lock, [this] { return stop_ || (next_ != kNone && ready_.size() < kDepth); });
    if (stop_) return;
    const uint64_t at = next_;
    const uint64_t generation = generation_;
    busy_ = at;
    Block block;
    if (!free_.empty()) {
      block.data = std::move(free_.back());
      free_.pop_back();
    }
    lock.unlock();
    bool ok = false;
    try {
      ok = Inflate(at, block);
    } catch (...) {
      ok = false;
    }
    lock.lock();
    busy_ = kNone;
    // A block whose decompression failed is still queued, so Take can return its result. Only read
    // and header failures are discarded.
    if (ok && generation == generation_ && !stop_) {
      // After a block that did not inflate, nothing is known of what follows.
      next_ = block.result == LIBDEFLATE_SUCCESS ? block.next : kNone;
      ready_.push_back(std::move(block));
    } else {
      if (generation == generation_) next_ = kNone;
      Release(block.data);
    }
    changed_.notify_all();
  }
}

bool BlockReadAhead::Inflate(uint64_t at, Block& block) {
  if (at >= size_) return false;
  uint8_t head[kMaxHeaderSize];
  const uint64_t n = std::min(kMaxHeaderSize, size_ - at);
  if (!ReadAt(at, n, head)) return false;
  const uint8_t* p = head;
  const uint8_t* end = head + n;
  uint64_t type = 0;
  if (*p++ != 34 || !ReadUInt(p, end, type) || type != 0) return false;
  if (!ReadUInt(p, end, block.uncompressed) || !ReadUInt(p, end, block.compressed)) return false;
  const uint64_t start = at + static_cast<uint64_t>(p - head);
  const uint64_t uncomp = block.uncompressed, comp = block.compressed;
  // Before any allocation, this rejects data past the end of the file, empty blocks, expansion
  // beyond kDeflateMaxRatio times the input plus kDeflateSlack, and blocks over kMaxBlockSize.
  if (comp > size_ - start || uncomp == 0 || uncomp > comp * kDeflateMaxRatio + kDeflateSlack ||
      uncomp > kMaxBlockSize) {
    return false;
  }
  const uint8_t* in = Bytes(start, comp);
  if (in == nullptr || !Buffer(uncomp + 1, block.data)) return false;
  if (decompressor_ == nullptr) decompressor_ = libdeflate_alloc_decompressor();
  if (decompressor_ == nullptr) return false;
  block.result = libdeflate_deflate_decompress(decompressor_, in, comp, block.data.data(), uncomp,
                                               &block.produced);
  block.at = at;
  block.next = start + comp;
  return true;
}

bool BlockReadAhead::ReadAt(uint64_t offset, uint64_t n, uint8_t* out) const {
  if (data_ != nullptr) {
    std::memcpy(out, data_ + offset, n);
    return true;
  }
  while (n > 0) {
    const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
    // A return of 0 at end of file fails just like an error; short reads keep looping.
    if (got <= 0) return false;
    out += got;
    offset += static_cast<uint64_t>(got);
    n -= static_cast<uint64_t>(got);
  }
  return true;
}

const uint8_t* BlockReadAhead::Bytes(uint64_t offset, uint64_t n) {
  if (offset > size_ || n > size_ - offset) return nullptr;
  if (data_ != nullptr) return data_ + offset;
  // In file mode the pointer refers to scratch_ and stays valid only until the next Bytes call.
  if (fd_ < 0 || !Buffer(n, scratch_) || !ReadAt(offset, n, scratch_.data())) return nullptr;
  return scratch_.data();
}

bool BlockReadAhead::Buffer(uint64_t n, std::vector<uint8_t>& out) {
  // Buffers only grow; one that is already large enough is reused without touching the budget.
  if (out.size() >= n) return true;
  Release(out);
  if (!Reserve(n)) return false;
  try {
    out.resize(n);
  } catch (...) {
    // The reservation is given back before rethrowing, so a failed allocation leaves the budget
    // unchanged.
    Give(n);
    throw;
  }
  return true;
}

bool BlockReadAhead::Reserve(uint64_t n) {
  if (budget_left_ == nullptr) return true;
  // Read-ahead only guesses: it takes what is left and never fails the read.
  return zoru2::TakeFromBudget(*budget_left_, UINT64_MAX, n) == zoru2::BudgetTake::kTaken;
}

void BlockReadAhead::Give(uint64_t n) {
  if (budget_left_ != nullptr) zoru2::GiveToBudget(*budget_left_, n);
}

void BlockReadAhead::Release(std::vector<uint8_t>& v) {
  Give(v.size());
  // Swapping with an empty vector frees the capacity. The size given back matches what Buffer
  // reserved, because Buffer resizes to exactly n.
  std::vector<uint8_t>().swap(v);
}

}  // namespace parser::oasis

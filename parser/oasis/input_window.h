#ifndef ZORU_PARSER_OASIS_INPUT_WINDOW_H_
#define ZORU_PARSER_OASIS_INPUT_WINDOW_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace parser::common {
class FileBuffer;
}

namespace parser::oasis {

// A contiguous run of the input's bytes [read(), end()) with the file offset of
// read() known. The OASIS parser takes bytes from it through its own cursor
// without a call per byte and hands the cursor back with SetRead before asking
// for more. Fill may move the bytes, so pointers are re-fetched after it.
class InputWindow {
 public:
  virtual ~InputWindow() = default;
  // Makes at least n unread bytes available from read(); false when the input
  // holds fewer (what did arrive stays available).
  virtual bool Fill(uint64_t n) = 0;
  // Repositions to an absolute offset; false beyond the end of the input.
  virtual bool Seek(uint64_t offset) = 0;
  // Total size of the input in bytes.
  uint64_t size() const { return size_; }

  const uint8_t* read() const { return read_; }
  const uint8_t* end() const { return end_; }
  // Marks everything before p (within the window) as consumed.
  void SetRead(const uint8_t* p) { read_ = p; }
  // Input offset of a pointer inside the window.
  uint64_t OffsetOf(const uint8_t* p) const {
    return base_offset_ + static_cast<uint64_t>(p - base_);
  }

 protected:
  const uint8_t* base_ = nullptr;  // byte at base_offset_
  uint64_t base_offset_ = 0;
  const uint8_t* read_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t size_ = 0;
};

// A window over bytes that are all in memory already (an image given by the
// caller, a memory region, or a gzip file inflated in-process). Does not own
// the bytes unless they are handed over with the vector constructor.
class MemoryWindow : public InputWindow {
 public:
  MemoryWindow(const void* data, uint64_t size);
  explicit MemoryWindow(std::vector<uint8_t>&& owned);
  bool Fill(uint64_t n) override;
  bool Seek(uint64_t offset) override;
  // Whether the bytes were inflated from a gzip file and are owned here.
  bool Owned() const { return !owned_.empty(); }
  // The first byte of the whole input (the window never moves).
  const uint8_t* Data() const { return owned_.empty() ? base_ : owned_.data(); }

 private:
  std::vector<uint8_t> owned_;
};

// The shared file buffer over an open plain file: refilled in reads of about
// 1 MiB, enlarged only when one request does not fit. Owns the stream.
class FileWindow : public InputWindow {
 public:
  // Takes ownership of f; the size is measured once.
  explicit FileWindow(std::FILE* f);
  ~FileWindow() override;
  bool Fill(uint64_t n) override;
  bool Seek(uint64_t offset) override;
  parser::common::FileBuffer& buffer() { return *buffer_; }

 private:
  void Refresh();
  std::FILE* file_;
  std::unique_ptr<parser::common::FileBuffer> buffer_;
};

}  // namespace parser::oasis

#endif  // ZORU_PARSER_OASIS_INPUT_WINDOW_H_

#ifndef ZORU_PARSER_COMMON_FILE_BUFFER_H_
#define ZORU_PARSER_COMMON_FILE_BUFFER_H_

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace parser::common {

// Receives the percentage (0 to 100) of the input read so far. It is called
// with the process-wide progress mutex held: never from two threads at once,
// and it must not start a read itself.
using ProgressCallback = void (*)(int percent);

// The progress slots of one read: element i belongs to reader thread i, the
// last element holds the last percent passed to the callback. Atomics, because
// every thread sums all slots while the others add to theirs.
using ProgressSlots = std::vector<std::atomic<double>>;

// What the owning reader reads; decides how Seek moves.
enum FileKind : uint8_t {
  kFileKindNoSeek = 0,  // forward-only readers (MEBES): Seek is refused
  kFileKindText = 3,    // DEF text: Seek moves forward and counts lines and columns
  kFileKindGdsii = 4,
  kFileKindOasis = 5,
  kFileKindBinary = 6,
};

// The sliding read window through which the format readers read their input.
//
// A reader asks Update for at least n unread bytes, reads them in place at
// Data() and advances with Consume. The window is refilled with one read of
// all its free space (about 1 MiB at a time) and grows only when one request
// does not fit. The buffer never opens or closes the input: the reader owns
// the handle (a FILE*, or a zlib gzFile when compressed) and sets it with
// SetHandle.
//
// A buffer belongs to one thread. Several buffers of one multi-threaded read
// may share one ProgressSlots vector; each writes only its own slot.
class FileBuffer {
 public:
  static constexpr uint64_t kDefaultCapacity = 0x100000;
  // No single request may grow the window beyond this: a length read from a
  // damaged file must not turn into a huge allocation.
  static constexpr uint64_t kMaxCapacity = uint64_t{1} << 30;

  FileBuffer() = default;
  ~FileBuffer();
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;

  // Empties the window for a new file (allocating the block on first use):
  // offset 0, line and column 1, end-of-file flag cleared. The handle, kind,
  // compressed flag and progress settings stay. False when the block cannot
  // be allocated.
  bool Reset();

  // The open input; a gzFile (passed as void*) when compressed is true.
  void SetHandle(void* handle, bool compressed);
  void* Handle() const { return handle_; }
  bool Compressed() const { return compressed_; }
  void SetKind(uint8_t kind) { kind_ = kind; }
  uint8_t Kind() const { return kind_; }
  // Characters opening a comment in text input; two blanks mean none.
  void SetCommentMarker(char first, char second) {
    comment_[0] = first;
    comment_[1] = second;
  }
  char CommentMarker(int i) const { return comment_[i]; }

  // Makes at least n unread bytes available at Data(). Reads from the input
  // at most once per call, so false means the input holds fewer than n
  // further bytes (the bytes that did arrive stay), a read error, or a
  // request beyond what the rest of the file or kMaxCapacity can hold (then
  // nothing is read). At the end of a plain file a NUL byte is placed after
  // the data and the end-of-file flag stays set until Reset or Seek.
  bool Update(uint64_t n);

  // Binary kinds: repositions the input with whence as for fseek and drops
  // the window; clears the end-of-file flag. Text kind: offset is an absolute
  // target at or after the current offset; the bytes in between are consumed,
  // counting lines and columns (the column after a newline is 2). Returns 0,
  // or -1 for a text target behind the current offset, a kind that cannot
  // seek, or a failed binary seek.
  int Seek(int64_t offset, int whence);
  // Advances by n bytes, seeking the input past what the window holds.
  void Skip(uint64_t n);
  // Enlarges the window to capacity bytes keeping the unread bytes; nothing
  // happens unless capacity is larger. False (buffer unchanged) when the
  // block cannot be allocated.
  bool Resize(uint64_t capacity);
  // Size of the open plain file; 0 without a handle or for compressed input.
  int64_t GetFileSize() const;
  // Plausibility test of the start of the input: for text, "DESIGN" within
  // the next 512 bytes of the window; true for every other kind.
  bool CheckFileType(uint8_t kind) const;

  // The unread bytes. Valid until the next Update, Seek, Skip or Resize.
  const uint8_t* Data() const { return read_; }
  uint64_t Available() const { return static_cast<uint64_t>(available_); }
  // File offset of the byte at Data().
  int64_t Offset() const { return offset_; }
  // Passes over n unread bytes (at most Available()).
  void Consume(uint64_t n) {
    read_ += n;
    available_ -= static_cast<int64_t>(n);
    offset_ += static_cast<int64_t>(n);
  }
  int64_t Line() const { return line_; }
  int64_t Column() const { return column_; }
  bool AtEof() const { return eof_; }
  uint64_t Capacity() const { return capacity_; }

  // Progress reporting. The owner of a read creates one ProgressSlots vector
  // of threads + 1 zeros, hands it over with SetSharedProgress, and calls
  // StartProgress once; worker buffers call ShareProgress before reading. The
  // callback then sees 0 first, strictly increasing values, and 100 once
  // from EndProgress (unless 100 came earlier). Compressed input reports only
  // 0 and 100.
  void SetProgressCallback(ProgressCallback callback) { progress_callback_ = callback; }
  ProgressCallback GetProgressCallback() const { return progress_callback_; }
  void SetSharedProgress(ProgressSlots* shared, uint32_t slot) {
    shared_progress_ = shared;
    slot_ = slot;
  }
  ProgressSlots* SharedProgress() const { return shared_progress_; }
  void StartProgress(uint32_t threads);
  void AddProgress(uint64_t bytes);
  void EndProgress();
  // Makes this buffer report into shared at the given slot, with the step
  // and weight of from (when given).
  void ShareProgress(const FileBuffer* from, uint32_t slot, ProgressSlots* shared,
                     ProgressCallback callback);

 protected:
  void DropWindow();
  bool Compact();
  bool Grow(uint64_t n);
  bool ReadMore();
  int SeekText(int64_t target);
  int64_t HandleTell() const;

  void* handle_ = nullptr;
  uint64_t capacity_ = kDefaultCapacity;
  uint8_t* block_ = nullptr;  // capacity_ + 1 bytes: room for the NUL sentinel
  uint8_t* begin_ = nullptr;
  uint8_t* end_ = nullptr;
  uint8_t* read_ = nullptr;
  uint8_t* data_end_ = nullptr;
  int64_t available_ = 0;
  int64_t offset_ = 0;
  int64_t line_ = 1;
  int64_t column_ = 1;
  uint8_t kind_ = kFileKindNoSeek;
  bool eof_ = false;
  bool compressed_ = false;
  char comment_[2] = {' ', ' '};
  ProgressCallback progress_callback_ = nullptr;
  ProgressSlots* shared_progress_ = nullptr;
  uint32_t slot_ = 0;
  uint64_t consumed_ = 0;
  uint64_t step_ = 0;
  double share_ = 1.0;
};

}  // namespace parser::common

#endif  // ZORU_PARSER_COMMON_FILE_BUFFER_H_

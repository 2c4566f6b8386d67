#ifndef ZORU_PARSER_COMMON_FAST_READ_H_
#define ZORU_PARSER_COMMON_FAST_READ_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace parser::common {

// Reads a plain or gzip-compressed file through a 20 MiB buffer that a
// background thread keeps topped up, so that processing one chunk overlaps
// reading the next.
//
// One consumer thread calls Open, Read, Seek, Error and Close. The reader
// thread touches the buffer only between a fill request and its completion,
// the consumer only after waiting for that completion, so the two never use
// the buffer at once. The destructor stops the reader thread and closes the
// file when the caller did not: no thread outlives the object.
//
// Messages go through PrintLog at error level.
class FastRead {
 public:
  // Bytes of data the buffer holds; a file smaller than this is read in one
  // top-up.
  static constexpr uint32_t kCapacity = 0x1400000;
  // `kind` of Open: gzip input. Any other value is plain input.
  static constexpr uint8_t kGzip = 2;

  FastRead();
  ~FastRead();
  FastRead(const FastRead&) = delete;
  FastRead& operator=(const FastRead&) = delete;

  // Opens `path` with fopen (plain) or gzopen (kind 2) in `mode` and starts
  // reading ahead. False with "Failed to open file: "<path>"." when it cannot
  // be opened, and with an ERROR naming both paths while another file is
  // open (Close it first).
  bool Open(const std::string& path, const char* mode, uint8_t kind);
  // Copies up to `len` bytes to `dst` and returns how many: fewer only at
  // the end of the file or after a read error. Waits for a top-up rather than
  // returning short while more data is coming. A null `dst` stops the reader
  // thread and returns 0.
  unsigned Read(char* dst, unsigned len);
  // fseek/gzseek semantics; on success the buffer restarts from the new
  // position (0), else -1. Seeking to 0 after the end of a file reads it
  // again from the start.
  int Seek(long offset, int whence);
  // Stops the reader thread and closes the file; the close result (0 without
  // an open file).
  int Close();
  // The error state of the open file: zlib's error number for gzip input,
  // ferror for plain input (the file stays open); 0 without a file.
  int Error();

 private:
  void Start();
  void Stop();
  void RequestFill();
  // False when the reader thread ended with an error.
  bool WaitReady();
  void SetReady(bool failed);
  void ResetState();
  void ReaderLoop();
  // One top-up: reads into the free part of the ring. False (with its
  // message) on a failure. Called with the fill mutex held.
  bool Fill();
  // Reads up to n bytes at dst from the file: the count, or -1 on an error.
  long ReadFile(char* dst, uint32_t n);
  bool AtEndOfFile();

  std::thread thread_;
  std::mutex fill_mutex_;
  std::mutex ready_mutex_;
  std::condition_variable fill_condition_;
  std::condition_variable ready_condition_;
  uint32_t count_ = 0;      // bytes held
  uint32_t position_ = 0;   // bytes of the buffer consumed
  void* handle_ = nullptr;  // FILE* or gzFile
  char* buffer_ = nullptr;
  bool idle_ = true;
  bool ready_ = false;
  bool end_of_file_ = false;
  bool stop_ = false;
  bool running_ = false;
  bool failed_ = false;
  uint8_t kind_ = 0;
  std::string path_;
};

}  // namespace parser::common

#endif  // ZORU_PARSER_COMMON_FAST_READ_H_

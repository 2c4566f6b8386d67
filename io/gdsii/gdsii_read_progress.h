#ifndef ZORU_IO_GDSII_GDSII_READ_PROGRESS_H_
#define ZORU_IO_GDSII_GDSII_READ_PROGRESS_H_

#include "parser/common/file_buffer.h"

namespace zoru2::gdsii {

// Keeps the caller's progress callback monotonic over several attempts of
// one read: a read that is repeated on one thread after a failed
// multi-threaded attempt reports from 0 again, and the relay passes on only
// percents above the highest one passed so far.
//
// The record reader takes a plain function pointer, so each live relay
// occupies one of a fixed set of forwarding functions. When all are in use
// Callback() is the target itself (a repeated read may then report lower
// percents again). Calls through Callback() must not overlap (the file
// buffer makes them under its process-wide progress mutex).
class ProgressRelay {
 public:
  explicit ProgressRelay(parser::common::ProgressCallback target);
  ~ProgressRelay();
  ProgressRelay(const ProgressRelay&) = delete;
  ProgressRelay& operator=(const ProgressRelay&) = delete;

  // What to hand to the record reader; null when the target is null.
  parser::common::ProgressCallback Callback() const { return callback_; }

 private:
  int slot_ = -1;
  parser::common::ProgressCallback callback_ = nullptr;
};

}  // namespace zoru2::gdsii

#endif  // ZORU_IO_GDSII_GDSII_READ_PROGRESS_H_

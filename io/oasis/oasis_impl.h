#ifndef ZORU_IO_OASIS_OASIS_IMPL_H_
#define ZORU_IO_OASIS_OASIS_IMPL_H_

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/allocator.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_frame_processor.h"
#include "io/oasis/oasis_processor.h"
#include "parser/common/file_buffer.h"
#include "parser/oasis/parser.h"

namespace zoru2 {
class FrameLayout;
}

namespace zoru2::oasis {

// A record reader whose messages go to the library log. With share_tables
// it has no name tables of its own and reads those of another reader
// (Parser::ShareNameTables), as the reader threads of one read do.
class LoggingParser : public parser::oasis::Parser {
 public:
  explicit LoggingParser(bool share_tables) : Parser(share_tables) {}
  void WriteLog(const parser::oasis::LogLevel& level, const std::string& message) override;
};

// The OASIS front end's reading side: runs the record reader it derives from
// over a file or a memory image, into a new Layout (or, from a file, a new
// FrameLayout), on one thread or, for a strict file, on several threads that
// each read a run of cells into the one target. A failed threaded read is
// repeated on one thread. The read of both targets is one driver, generic
// over the target L (Layout or FrameLayout).
//
// One object serves one read at a time, on the thread that calls it; every
// thread it starts is joined before the call returns (also on failure and
// when the object is destroyed).
class OasisImpl : public parser::oasis::Parser {
 public:
  OasisImpl();
  ~OasisImpl() override;

  // Record-reader messages go to the library log, filtered by its level.
  void WriteLog(const parser::oasis::LogLevel& level, const std::string& message) override;

  // A new layout (owned by the caller) or null; see oasis::Read.
  Layout* Read(const std::string& path, const OasisReadOption& option);
  Layout* Read(const char* data, unsigned long size, const OasisReadOption& option);
  // A new frame layout (owned by the caller) of the file: cells, boxes and
  // instances, shapes left in the file for its loader; null with an ERROR on
  // failure, including placements that form a cycle and cells the CELLNAME
  // table does not list.
  FrameLayout* ReadAsFrame(const std::string& path, const OasisReadOption& option);
  // See oasis::GetMetaData.
  Layout* GetMetaData(const std::string& path);

 private:
  // One reader thread's own processor and record reader.
  template <typename L>
  struct ReaderThread {
    std::unique_ptr<OasisProcessor<L>> processor;
    std::unique_ptr<parser::oasis::Parser> parser;
  };

  // Checks the file and makes it the input; false with an ERROR when it is
  // not an OASIS file.
  bool UseFile(const std::string& path);
  // The common part of every read; the input is set already.
  template <typename L>
  L* DoRead(const OasisReadOption& option);
  // Replaces the target by a new empty one and points the processor at it
  // (a frame layout gets its loader for the file); false with an ERROR when
  // it cannot be made.
  template <typename L>
  bool CreateLayout(OasisProcessor<L>& processor, std::unique_ptr<L>& target);
  // False when the threaded read was not done (or failed): read on one thread.
  template <typename L>
  bool TryMultiThreadRead(uint32_t threads, L& target);
  template <typename L>
  bool MultiThreadsFun(uint32_t threads, L& target, uint32_t position);
  // Starts one thread per run of cells; the claims list every cell.
  template <typename L>
  void PrepareForThread(std::vector<ReaderThread<L>>& readers, const std::vector<uint64_t>& offsets,
                        L& target, CellClaims& claims);
  // Waits for and joins every thread, releases the readers; true when every
  // thread succeeded.
  template <typename L>
  bool ClearThreads(std::vector<ReaderThread<L>>& readers);
  // Reads only the cells at the option's offsets, on this thread, after the
  // name tables of a strict file (so cells and texts named by number get
  // their names).
  bool ReadListedCells();
  bool ThreadWorker(parser::oasis::Parser& parser, uint64_t offset, uint32_t count, uint32_t slot);
  // Parent links, layer table, thread count and the removal of cells that
  // the file named but never defined. False with an ERROR for a cycle.
  bool FinishLayout(Layout& layout, uint32_t threads);
  // Roots and boxes including children. False with an ERROR for a cycle.
  bool FinishLayout(FrameLayout& layout, uint32_t threads);

  OasisReadOption option_;
  // What is left of option_.max_expanded_copies; every processor of the
  // read takes from it. Reset with each new target layout.
  std::atomic<uint64_t> expansion_left_{0};
  // What is left of option_.max_block_memory; every parser of the read
  // takes its block buffer from it and gives it back.
  std::atomic<uint64_t> block_memory_left_{0};
  const char* image_ = nullptr;  // the memory image of the current read, if any
  unsigned long image_size_ = 0;
  std::vector<std::thread, Allocator<std::thread>> threads_;
  std::vector<std::shared_future<bool>> results_;
  std::unique_ptr<parser::common::ProgressSlots> progress_;
};

}  // namespace zoru2::oasis

#endif  // ZORU_IO_OASIS_OASIS_IMPL_H_

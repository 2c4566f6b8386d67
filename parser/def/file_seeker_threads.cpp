/*
 * Runs the COMPONENTS, NETS and SPECIALNETS sections either inline or across worker threads. At
 * the section keyword, RunThreadedStart parses the count, resets sequence_ and may start the
 * workers. After that, each entry is either parsed at once or recorded as an offset, line and
 * column in chunk_, which FlushChunk moves onto queue_. Workers take chunks under queue_mutex_,
 * number the entries from sequence_, and reparse each entry with their own reader, found through
 * CurrentWorker. JoinWorkers, reached when a new section starts, flushes the last chunk, stops
 * acceptance and joins the threads.
 */
#include <exception>
#include <string>

#include "parser/def/file_seeker.h"
#include "parser/def/seeker_context.h"

namespace parser::def {

namespace {

// The section keyword of a threaded section and the failure message of one
// of its entries.
struct ThreadedSection {
  const char* word;
  const char* entry_failure;
};

// Any kind other than components or nets maps to SPECIALNETS.
ThreadedSection SectionOf(uint8_t kind) {
  switch (kind) {
    case kComponents:
      return {"COMPONENTS", "Failed to parse COMPONENT statement"};
    case kNets:
      return {"NETS", "Failed to parse NET statement"};
    default:
      return {"SPECIALNETS", "Failed to parse SPECIALNET statement"};
  }
}

bool IsThreadedKind(uint8_t kind) {
  return kind == kComponents || kind == kNets || kind == kSpecialNets;
}

}  // namespace

// With a per-thread process table, the thread index picks the process. at() throws for an index
// past the table's end.
Process* FileSeeker::ProcessOf(uint64_t thread) const {
  if (processes_ != nullptr) return processes_->at(thread);
  return process_;
}

// Outside a worker of this seeker, the shared statement reader seeks forward to offset. Inside
// one, the worker's own reader jumps there using the line and column recorded when the entry was
// queued, so messages carry the right position. Returns null when the move fails.
DefReader* FileSeeker::EntryReader(uint64_t /*thread*/, int64_t offset) {
  WorkerContext* worker = CurrentWorker();
  if (worker == nullptr || worker->seeker != this) {
    return statement_.buffer.SeekForward(offset) == 0 ? &statement_ : nullptr;
  }
  if (worker->reader->buffer.JumpTo(offset, worker->entry_line, worker->entry_column) != 0) {
    return nullptr;
  }
  worker->start_line = worker->reader->buffer.Line();
  return worker->reader;
}

bool FileSeeker::RunThreadedStart(uint8_t kind) {
  // The last batch of a section left without END is handed out, and
  // numbered, before the counter starts again for this one.
  CloseOpenSection();
  current_section_ = kind;
  section_line_ = statement_line_;
  // A disabled section still has its entries read past, one statement at a time.
  if (!Enabled(kind)) {
    SkipStatement();
    return true;
  }
  if (!Guarded([this, kind] { return ParseSectionCount(kind); })) {
    StatementFailed(std::string("Failed to parse ") + SectionOf(kind).word + " statement");
    if (stop_on_error_) return false;
  }
  // Entry numbers start from zero in each section.
  sequence_ = 0;
  FinishStatement();
  if (MultiThreaded()) {
    static const char* const kNames[] = {"Parsing Components with ", "Parsing NETS with ",
                                         "Parsing Special NETS with "};
    const char* name = kind == kComponents ? kNames[0] : kind == kNets ? kNames[1] : kNames[2];
    Log(kLogInfo, name + std::to_string(thread_number_) + " thread(s).");
    StartWorkers(kind);
  }
  return true;
}

bool FileSeeker::RunThreadedEntry(uint8_t kind) {
  if (!Enabled(kind)) {
    SkipStatement();
    return true;
  }
  const int64_t offset = scan_.buffer.Offset();
  // Entries are queued only while workers run for this same kind. Otherwise the entry is parsed
  // inline as thread 0 and takes the next number.
  if (threaded_kind_ == kind && !threads_.empty()) {
    // A chunk spanning many bytes goes before this entry joins it, so that
    // a few large entries (power nets) still spread over the workers.
    if (!chunk_.empty() && offset - chunk_.front().offset >= kChunkBytes) FlushChunk();
    chunk_.push_back({offset, scan_.buffer.Line(), scan_.buffer.Column()});
    // A chunk is also flushed once it holds kChunkEntries entries.
    if (chunk_.size() >= kChunkEntries) FlushChunk();
  } else {
    const uint64_t sequence = sequence_.fetch_add(1);
    if (!RunEntry(kind, 0, offset, sequence)) {
      StatementFailed(SectionOf(kind).entry_failure);
      if (stop_on_error_) return false;
    }
  }
  FinishStatement();
  return true;
}

bool FileSeeker::RunEntry(uint8_t kind, uint64_t thread, int64_t offset, uint64_t sequence) {
  return Guarded([&] {
    switch (kind) {
      case kComponents:
        return ParseComponent(thread, offset, sequence);
      case kNets:
        return ParseNetStatement(thread, offset, sequence);
      default:
        return ParseSpecialNetStatement(thread, offset, sequence);
    }
  });
}

// Workers left from an earlier section are joined first. accepting_ is set before any thread
// starts, so no worker sees a closed, empty queue and exits at once.
void FileSeeker::StartWorkers(uint8_t kind) {
  JoinWorkers();
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    accepting_ = true;
  }
  threaded_kind_ = kind;
  threads_.reserve(thread_number_);
  for (uint64_t i = 0; i < thread_number_; ++i) {
    // Worker i reads with thread_readers_[i] and passes i as the thread index, which ProcessOf
    // uses to pick its process.
    threads_.emplace_back(&FileSeeker::Worker, this, kind, i);
  }
}

void FileSeeker::FlushChunk() {
  if (chunk_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    queue_.push_back(std::move(chunk_));
  }
  chunk_.clear();
  chunk_.reserve(kChunkEntries);
  queue_ready_.notify_one();
}

// accepting_ is cleared only after the last chunk is queued. The wait predicate therefore lets
// workers exit only once the queue is drained.
void FileSeeker::JoinWorkers() {
  if (threads_.empty()) return;
  FlushChunk();
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    accepting_ = false;
  }
  queue_ready_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  threaded_kind_ = kNoSection;
}

void FileSeeker::Worker(uint8_t kind, uint64_t index) {
  WorkerContext context;
  context.seeker = this;
  context.reader = thread_readers_[index].get();
  CurrentWorker() = &context;
  std::vector<QueuedEntry> chunk;
  for (;;) {
    uint64_t first = 0;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      // Wakes for a chunk or for shutdown. With the queue empty and acceptance over, the worker
      // leaves the loop.
      queue_ready_.wait(lock, [this] { return !queue_.empty() || !accepting_; });
      if (queue_.empty()) break;
      chunk = std::move(queue_.front());
      queue_.pop_front();
      // Numbered under the same lock as the take, so numbers follow file order.
      first = sequence_.fetch_add(chunk.size());
    }
    for (size_t i = 0; i < chunk.size(); ++i) {
      context.entry_line = chunk[i].line;
      context.entry_column = chunk[i].column;
      // A failing entry does not stop the others; it fails the read once
      // the file is through.
      if (!RunEntry(kind, index, chunk[i].offset, first + i))
        StatementFailed(SectionOf(kind).entry_failure);
    }
  }
  // Cleared so that later EntryReader calls on this thread fall back to the statement reader.
  CurrentWorker() = nullptr;
}

// Warns only when the current section is a threaded one still marked open. Joining the workers
// then hands out its last chunk.
void FileSeeker::CloseOpenSection() {
  const uint8_t open = current_section_;
  if (IsThreadedKind(open)) {
    Log(kLogWarning, std::string("Section ") + SectionOf(open).word + " is not closed by END " +
                         SectionOf(open).word);
    current_section_ = kNoSection;
  }
  JoinWorkers();
}

}  // namespace parser::def

#ifndef ZORU_PARSER_DEF_SEEKER_CONTEXT_H_
#define ZORU_PARSER_DEF_SEEKER_CONTEXT_H_

#include <cstdint>

namespace parser::def {

class FileSeeker;
struct DefReader;

// What a worker thread of a threaded section knows about its own entry: the
// seeker it serves, its reader and the line where the entry began. Set by
// the worker for its lifetime, read by LogWithLocation and the entry parsers
// of that thread only.
struct WorkerContext {
  const FileSeeker* seeker = nullptr;
  DefReader* reader = nullptr;
  int64_t start_line = 0;
  // Where the scanner saw the entry about to be parsed: its reader jumps
  // there without reading the bytes in between.
  int64_t entry_line = 1;
  int64_t entry_column = 1;
};

// The context of the calling thread, null outside a worker.
WorkerContext*& CurrentWorker();

}  // namespace parser::def

#endif  // ZORU_PARSER_DEF_SEEKER_CONTEXT_H_

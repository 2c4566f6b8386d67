// GDSII output of large cells on several threads: the cell's elements are
// cut into parts, encoded on worker threads and appended in order, so the
// structure's bytes are those of a one-thread write.

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.h"
#include "io/gdsii/gdsii_write_cell.h"
#include "io/gdsii/gdsii_writer.h"
#include "model/cell.h"

namespace zoru2::gdsii {

namespace {

// Stored elements per part: a few MB of records, enough to keep the
// hand-over cheap next to the encoding.
constexpr size_t kPartElements = 16384;
// Encoded parts waiting for the file, per thread: bounds the memory a slow
// file (or a slow early part) lets pile up.
constexpr size_t kPartsAheadPerThread = 4;
// And in all: past 8 threads more parts in flight only add memory.
constexpr size_t kMaxPartsAhead = 32;

}  // namespace

bool GdsiiWriter::WriteCells(const std::vector<Cell*>& cells) {
  if (thread_count_ < 2) {
    GdsiiCellEncoder encoder(scaling_, scale_, output_, nullptr);
    for (const Cell* cell : cells) {
      if (!encoder.WriteCell(*cell)) return false;
    }
    return true;
  }
  // Large cells first, each on all threads; the rest a cell per thread.
  std::vector<Cell*> whole;
  for (Cell* cell : cells) {
    const std::vector<CellPart> parts = SplitCell(*cell, kPartElements);
    if (parts.size() < 2 * size_t{thread_count_}) {
      whole.push_back(cell);
    } else if (!WriteCellInParts(*cell, parts, thread_count_)) {
      return false;
    }
  }
  const size_t threads = std::min<size_t>(thread_count_, whole.size());
  if (threads >= 2) return WriteCellsOnThreads(whole, static_cast<unsigned>(threads));
  GdsiiCellEncoder encoder(scaling_, scale_, output_, nullptr);
  for (const Cell* cell : whole) {
    if (!encoder.WriteCell(*cell)) return false;
  }
  return true;
}

// Workers take the next part while fewer than kPartsAheadPerThread * threads
// parts (at most kMaxPartsAhead) wait for the file. On a plain file a part goes out as soon as
// every part before it is encoded (its offset is then known): the worker whose part completes that
// prefix writes it and the waiting parts behind it at their offsets, so the copies into the file
// run on all threads. Otherwise the calling thread appends the encoded parts in order. A failed
// part stops the hand-out; every worker is joined.
bool GdsiiWriter::WriteCellInParts(const Cell& cell, const std::vector<CellPart>& parts,
                                   unsigned threads) {
  GdsiiCellEncoder ends(scaling_, scale_, output_, nullptr);
  if (!ends.EncodeHead(cell) || !output_.Write(ends.Buffer().data(), ends.Buffer().size())) {
    return false;
  }
  uint64_t cursor = 0;  // where the next part to be placed starts
  const bool positional = output_.PositionalWrites() && output_.BeginStretch(cursor);
  const size_t window = std::min(kPartsAheadPerThread * threads, kMaxPartsAhead);
  std::vector<std::string> encoded(parts.size());
  std::vector<char> ready(parts.size(), 0);
  // Buffers the file has taken, handed back to the encoders: their pages
  // stay mapped, and no part grows its buffer from nothing.
  std::vector<std::string> spare;
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;
  size_t placed = 0;  // parts whose offset is known (positional)
  size_t written = 0;
  bool failed = false;
  // Positional: under the lock, the parts from `placed` on that are ready,
  // with their offsets; they belong to the caller from then on.
  auto place = [&](std::vector<std::pair<size_t, uint64_t>>& out) {
    for (; placed < parts.size() && ready[placed]; ++placed) {
      out.emplace_back(placed, cursor);
      cursor += encoded[placed].size();
    }
  };
  auto worker = [&]() {
    GdsiiCellEncoder encoder(scaling_, scale_, output_, nullptr);
    std::vector<std::pair<size_t, uint64_t>> mine;
    for (;;) {
      size_t i = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock,
                     [&] { return failed || next >= parts.size() || next < written + window; });
        if (failed || next >= parts.size()) return;
        i = next++;
        if (!spare.empty()) {
          encoder.Buffer().swap(spare.back());
          spare.pop_back();
        }
      }
      bool ok = false;
      try {
        ok = encoder.EncodePart(cell, parts[i]);
      } catch (const std::exception& e) {
        LogError("Writing a part of cell ", cell.GetName(), " failed: ", e.what());
      }
      mine.clear();
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (ok) {
          encoded[i].swap(encoder.Buffer());
          ready[i] = 1;
          if (positional) place(mine);
        } else {
          failed = true;
        }
      }
      if (!mine.empty()) {
        for (const auto& [j, offset] : mine) {
          if (ok) ok = output_.WriteAt(offset, encoded[j].data(), encoded[j].size());
        }
        std::lock_guard<std::mutex> lock(mutex);
        written += mine.size();
        if (!ok) failed = true;
        for (const auto& [j, offset] : mine) {
          encoded[j].clear();
          spare.push_back(std::move(encoded[j]));
        }
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads);
  try {
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::exception& e) {
    LogError("Failed to start cell writing threads: ", e.what());
    std::lock_guard<std::mutex> lock(mutex);
    failed = true;
  }
  changed.notify_all();
  bool ok = true;
  while (!positional) {
    std::string part;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return failed || written >= parts.size() || ready[written]; });
      if (failed || written >= parts.size()) break;
      part.swap(encoded[written]);
    }
    ok = output_.Write(part.data(), part.size());
    part.clear();
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++written;
      if (!ok) failed = true;
      spare.push_back(std::move(part));
    }
    changed.notify_all();
  }
  for (std::thread& thread : pool) thread.join();
  if (failed || written < parts.size()) return false;
  if (positional && !output_.EndStretch(cursor)) return false;
  ends.EncodeTail();
  return output_.Write(ends.Buffer().data(), ends.Buffer().size());
}

}  // namespace zoru2::gdsii

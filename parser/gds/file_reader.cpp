// File-level operations of the GDSII record reader: the completeness check,
// the read entry, and the splitting of large files into byte ranges that are
// read on several threads.

#include <zlib.h>

#include <cstring>
#include <exception>

#include "parser/common/gz_file.h"
#include "parser/gds/parser.h"

namespace parser::gds {

const std::unordered_set<int16_t> kStructureRecordWords = {
    kWordBgnStr,  kWordStrName,  kWordStrClass, kWordBoundary,  kWordElFlags,  kWordPlex,
    kWordLayer,   kWordDataType, kWordXy,       kWordPath,      kWordPathType, kWordWidth,
    kWordBgnExtn, kWordEndExtn,  kWordSRef,     kWordSName,     kWordARef,     kWordStrans,
    kWordMag,     kWordAngle,    kWordColRow,   kWordText,      kWordTextType, kWordPresentation,
    kWordBox,     kWordString,   kWordPropAttr, kWordPropValue, kWordEndEl,    kWordEndStr,
};

namespace {

constexpr uint64_t kMinSplitSize = 0x100000;
constexpr int kCutCandidates = 4;
constexpr int kCutCheckRecords = 3;
constexpr size_t kMaxEndPadding = 2048;
constexpr uint8_t kEndLibRecord[4] = {0x00, 0x04, 0x04, 0x00};

uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// HEADER of length 6 with a known version, then a record of length 28
// (BGNLIB; its type is not looked at).
bool HeadLooksLikeGds(const uint8_t* head, size_t n) {
  if (n < 8) return false;
  if (Big16(head) != 6 || Big16(head + 2) != kWordHeader || Big16(head + 6) != 28) return false;
  const uint16_t version = Big16(head + 4);
  return version == 0 || version == 3 || version == 4 || version == 5 || version == 600;
}

// ENDLIB followed by at most kMaxEndPadding zero bytes ends the tail.
bool TailEndsWithEndLib(const uint8_t* tail, size_t size) {
  if (size < 4) return false;
  for (size_t end = size; end >= 4; --end) {
    if (std::memcmp(tail + end - 4, kEndLibRecord, 4) == 0) return true;
    if (tail[end - 1] != 0) return false;
  }
  return false;
}

}  // namespace

bool Parser::IsGdsFile(const std::string& path) {
  try {
    return CheckGdsFile(path);
  } catch (const std::exception& e) {
    LogError("Opening file '" + path + "' failed: " + e.what());
    return false;
  }
}

bool Parser::CheckGdsFile(const std::string& path) {
  uint8_t head[8] = {};
  if (common::IsGzFile(path)) {
    gzFile gz = gzopen(path.c_str(), "rb");
    if (gz == nullptr) {
      LogError("Opening file '" + path + "' failed.");
      return false;
    }
    const int n = gzread(gz, head, sizeof(head));
    gzclose(gz);
    // Compressed input is not checked for completeness: that would mean
    // decompressing all of it.
    return n > 0 && HeadLooksLikeGds(head, static_cast<size_t>(n));
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    LogError("Opening file '" + path + "' failed.");
    return false;
  }
  const size_t n = std::fread(head, 1, sizeof(head), file);
  bool complete = false;
  if (HeadLooksLikeGds(head, n) && fseeko(file, 0, SEEK_END) == 0) {
    const off_t size = ftello(file);
    // Small and fixed: the tail is at most the padding plus one ENDLIB.
    const off_t tail_size = size > off_t(kMaxEndPadding + 3) ? off_t(kMaxEndPadding + 4) : size;
    uint8_t tail[kMaxEndPadding + 4];
    if (tail_size > 0 && fseeko(file, size - tail_size, SEEK_SET) == 0) {
      const size_t got = std::fread(tail, 1, static_cast<size_t>(tail_size), file);
      complete = TailEndsWithEndLib(tail, got);
    }
    if (!complete) LogError("This GDS file '" + path + "' is not a complete file.");
  }
  std::fclose(file);
  return complete;
}

bool Parser::Read() {
  try {
    return ReadFile();
  } catch (const std::exception& e) {
    // Only allocation can throw here; every thread is joined by then.
    LogError(std::string("Failed to read file ") + path_ + ": " + e.what());
    for (size_t i = 1; i < readers_.size(); ++i) {
      if (readers_[i] != nullptr && readers_[i] != this) readers_[i]->Close();
    }
    Close();
    return false;
  }
}

bool Parser::ReadFile() {
  if (path_.empty()) {
    LogError("File name is null.");
    return false;
  }
  ResetState();
  // Only as many ranges as there are readers to read them.
  if (range_count_ > 1 && readers_.size() < range_count_) {
    range_count_ = readers_.empty() ? 1 : readers_.size();
  }
  const std::string shown_path = path_;
  if (common::DecompressGzFile(path_, opened_path_, GdsiiHeadCheck(path_))) {
    temporary_ = true;
    path_ = opened_path_;
  } else if (opened_path_.empty()) {
    LogError("Can't open file '" + shown_path + "'.");
    return false;
  }
  if (!Open()) {
    Close();
    return false;
  }
  file_size_ = GetFileSize();
  Split();

  common::ProgressSlots slots(range_count_ == 0 ? 2 : range_count_ + 1);
  buffer_->SetProgressCallback(progress_callback_);
  buffer_->SetSharedProgress(&slots, 0);
  buffer_->StartProgress(static_cast<uint32_t>(range_count_ == 0 ? 1 : range_count_));

  if (range_starts_.size() <= 1) {
    if (!ReadLibrary()) {
      WriteLog(kLogInfo, "Current file offset is: " + std::to_string(GetOffset() - 2) + ".");
      LogError("Failed to read file " + shown_path + ".");
      Close();
      return false;
    }
  } else if (!ReadWithThreads()) {
    // A caller that reads the file again on one thread says so itself, in
    // its one WARNING for the retry.
    if (!retried_on_one_thread_) {
      LogError("Failed to read file " + shown_path + " with multiple threads.");
    }
    Close();
    return false;
  }
  buffer_->EndProgress();
  buffer_->SetSharedProgress(nullptr, 0);
  Close();
  return true;
}

void Parser::FallBackToOneThread(const char* message) {
  WriteLog(kLogInfo, message);
  Seek(0, SEEK_SET);
  range_starts_.clear();
  range_ends_.clear();
  // The failed attempt may have run into the end of the file; the read
  // from the start must not inherit that.
  ok_ = true;
  property_seen_ = false;
}

void Parser::Split() {
  if (file_size_ < kMinSplitSize || range_count_ <= 1) {
    range_starts_.assign(1, file_size_);
    return;
  }
  if (!ReadLibraryHeader()) {
    FallBackToOneThread(
        "Fast split failed in read no structure element, unable to execute multi thread, so "
        "execute single thread.");
    return;
  }
  const uint64_t b = GetOffset();
  const uint64_t n = range_count_;
  range_starts_.assign(n + 1, 0);
  range_starts_[0] = b - 4;
  for (uint64_t j = 1; j < n; ++j) {
    const uint64_t target = (b + j * (file_size_ - b) / n) & ~uint64_t{1};
    Seek(static_cast<int64_t>(target), SEEK_SET);
    bool accepted = false;
    for (int candidate = 0; candidate < kCutCandidates && !accepted; ++candidate) {
      if (!SeekElementEnd()) {
        FallBackToOneThread(
            "Fast split failed in seek to element end, unable to execute multi thread, so "
            "execute single thread.");
        return;
      }
      range_starts_[j] = GetOffset();
      // A cut behind the previous one would make ranges overlap.
      accepted = range_starts_[j] >= range_starts_[j - 1] && CheckFollowingRecords();
    }
    if (!accepted) {
      FallBackToOneThread(
          "Fast split failed after try to read three times, unable to execute multi thread, so "
          "execute single thread.");
      return;
    }
    range_ends_.push_back(range_starts_[j]);
  }
  range_starts_[n] = file_size_;
  range_ends_.push_back(file_size_);
}

// Scans 16-bit words for a 4-byte record of type ENDEL or ENDSTR. Reads the
// window directly: running into the end of the file is an ordinary miss here,
// not a read failure.
bool Parser::SeekElementEnd() {
  while (GetOffset() <= file_size_ && buffer_->Update(2)) {
    const uint16_t w = Big16(buffer_->Data());
    buffer_->Consume(2);
    if (w != 4) continue;
    if (!buffer_->Update(2)) break;
    const uint16_t w2 = Big16(buffer_->Data());
    buffer_->Consume(2);
    if (w2 == static_cast<uint16_t>(kWordEndEl) || w2 == static_cast<uint16_t>(kWordEndStr)) {
      return true;
    }
  }
  // No cut: the caller falls back to one thread and says so. Not an ERROR,
  // the read goes on.
  return false;
}

bool Parser::CheckFollowingRecords() {
  for (int i = 0; i < kCutCheckRecords; ++i) {
    if (!buffer_->Update(4)) return false;
    record_length_ = Big16(buffer_->Data());
    record_word_ = static_cast<int16_t>(Big16(buffer_->Data() + 2));
    buffer_->Consume(4);
    if (record_word_ == kWordEndLib) return true;
    if (kStructureRecordWords.count(record_word_) == 0) return false;
    if (!SkipRecordData()) return false;
  }
  return true;
}

Parser* Parser::Worker(uint64_t index) { return index == 0 ? this : readers_[index]; }

// Opens every worker and puts it at the start of its range, on the calling
// thread, before any thread runs: no reader is used unopened, and the main
// buffer's progress settings are only read while the threads run.
bool Parser::OpenWorkers() {
  const uint64_t n = range_count_;
  for (uint64_t i = 1; i < n; ++i) {
    Parser* worker = readers_[i];
    if (worker == nullptr || worker == this) {
      LogError("No reader for byte range " + std::to_string(i) + ".");
      return false;
    }
    worker->ResetState();
    worker->SetPath(path_);
    if (!worker->Open()) return false;
    worker->filter_active_ = filter_active_;
  }
  for (uint64_t i = 0; i < n; ++i) {
    Parser* worker = Worker(i);
    worker->range_end_ = range_ends_[i];
    worker->Seek(static_cast<int64_t>(range_starts_[i]), SEEK_SET);
    worker->ShareProgress(buffer_.get(), static_cast<uint32_t>(i), buffer_->SharedProgress(),
                          buffer_->GetProgressCallback());
  }
  return true;
}

bool Parser::ReadWithThreads() {
  const uint64_t n = range_count_;
  WriteLog(kLogInfo, "Start to parser GDS with " + std::to_string(n) + " threads.");
  HoldMessages(retried_on_one_thread_);
  bool ok = OpenWorkers() && RunThreads() && CheckRangeBoundaries();
  ok = ReleaseMessages(ok) && ok;
  for (uint64_t i = 1; i < n; ++i) {
    Parser* worker = readers_[i];
    if (worker == nullptr || worker == this) continue;
    worker->ShareProgress(buffer_.get(), static_cast<uint32_t>(i), nullptr, nullptr);
    worker->Close();
  }
  range_end_ = UINT64_MAX;
  return ok;
}

void Parser::HoldMessages(bool on) {
  for (uint64_t i = 0; i < range_count_; ++i) {
    Parser* worker = Worker(i);
    if (worker == nullptr) continue;
    worker->held_messages_.clear();
    worker->holding_messages_ = on;
  }
}

// Writes the held messages of a successful attempt in range order (it holds
// no ERROR: an ERROR fails its range); drops those of a failed one. True
// when nothing held was an ERROR.
bool Parser::ReleaseMessages(bool write) {
  bool clean = true;
  for (uint64_t i = 0; i < range_count_; ++i) {
    Parser* worker = Worker(i);
    if (worker == nullptr || !worker->holding_messages_) continue;
    worker->holding_messages_ = false;
    std::vector<std::pair<LogLevel, std::string>> held;
    held.swap(worker->held_messages_);
    for (const auto& [level, message] : held) {
      if (level == kLogError) clean = false;
      if (write) worker->WriteLog(level, message);
    }
  }
  return clean;
}

bool Parser::RunThreads() {
  const uint64_t n = range_count_;
  std::vector<char> results(n, 0);
  threads_.clear();
  threads_.reserve(n);
  try {
    for (uint64_t i = 0; i < n; ++i) {
      threads_.emplace_back([this, i, &results] { results[i] = ReadRange(i, Worker(i)); });
    }
  } catch (const std::exception&) {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    throw;
  }
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  for (char r : results) {
    if (!r) return false;
  }
  return true;
}

bool Parser::ReadRange(uint64_t index, Parser* worker) {
  // Two targets inside one long element lead to the same cut: nothing to read.
  if (range_starts_[index] >= range_ends_[index]) return true;
  try {
    // Only the first range is known to start between structures.
    worker->structure_state_ = index == 0 ? StructureState::kClosed : StructureState::kUnknown;
    worker->first_boundary_word_ = 0;
    worker->ReadRecordHeader();
    if (!worker->ReadStructures()) return false;
  } catch (const std::exception& e) {
    worker->LogError(std::string("Failed to read byte range ") + std::to_string(index) + ": " +
                     e.what());
    return false;
  }
  // A range that does not end exactly at the next cut means the cut was not
  // a record boundary (an ENDEL pattern inside data): its records are wrong.
  if (index + 1 < range_count_ && worker->GetOffset() != range_ends_[index]) {
    worker->LogError("Byte range " + std::to_string(index) + " ended at offset " +
                     std::to_string(worker->GetOffset()) + " instead of " +
                     std::to_string(range_ends_[index]) + ".");
    return false;
  }
  return true;
}

}  // namespace parser::gds

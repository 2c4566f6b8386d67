/*
 * Tests FileBuffer, a window over an open FILE handle. Update(n) fills the window until n bytes
 * are ready or the file ends, and Data, Available and Consume walk through it while Offset follows
 * the file position. Seek and Skip move the position, and for the text kind the buffer also keeps
 * Line and Column. The progress tests register a callback and shared ProgressSlots, from one
 * buffer or several on threads, and check the percents they report. Each test writes its input
 * into a fresh temp directory.
 */
#include "parser/common/file_buffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_env.h"

namespace parser::common {
namespace {

std::string WriteFile(const std::string& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Byte i is (i * 7 + i / 251) & 0xFF, so i = 1 gives 7 and i = 251 gives 1758 & 255 = 222; the i /
// 251 term shifts the sequence every 251 bytes, so a chunk taken from the wrong offset differs
// from the expected one.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// A buffer over an open file, closed at the end of the test.
struct OpenBuffer {
  // The kind defaults to GDSII, the binary kind; the text tests pass kFileKindText instead.
  explicit OpenBuffer(const std::string& path, uint8_t kind = kFileKindGdsii) {
    file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    EXPECT_TRUE(buffer.Reset());
    buffer.SetHandle(file, false);
    buffer.SetKind(kind);
  }
  // The destructor closes the handle here, after the buffer has stopped using it.
  ~OpenBuffer() {
    if (file != nullptr) std::fclose(file);
  }
  // Reads n bytes straight from Data() without checking Available, so the caller must have had
  // Update(n) succeed first.
  std::string Take(uint64_t n) {
    std::string s(reinterpret_cast<const char*>(buffer.Data()), n);
    buffer.Consume(n);
    return s;
  }
  FILE* file = nullptr;
  FileBuffer buffer;
};

class FileBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = zoru2::test::MakeTempDir("file_buffer"); }
  std::string dir_;
};

TEST_F(FileBufferTest, EmptyFileSetsEndOfFileAndLeavesSentinel) {
  OpenBuffer b(WriteFile(dir_, "empty", ""));
  // An empty file still satisfies a request for zero bytes; only the request for one byte fails,
  // sets the end state and leaves a zero byte at Data()[0].
  EXPECT_TRUE(b.buffer.Update(0));
  EXPECT_FALSE(b.buffer.Update(1));
  EXPECT_TRUE(b.buffer.AtEof());
  EXPECT_EQ(b.buffer.Available(), 0u);
  EXPECT_EQ(b.buffer.Data()[0], 0);
  EXPECT_FALSE(b.buffer.Update(1));  // stays at the end
}

TEST_F(FileBufferTest, ReadsWholeFileInOrderAcrossRefills) {
  const std::string data = Pattern(3 * FileBuffer::kDefaultCapacity + 123);
  OpenBuffer b(WriteFile(dir_, "pattern", data));
  std::string got;
  // Odd request sizes make every refill move a remainder to the window start.
  for (uint64_t n = 1; got.size() < data.size(); n = n % 997 + 3) {
    // n runs 1, 4, 7, … through n % 997 + 3, so no request exceeds 999 bytes; it is clipped to
    // what remains, so the last request ends exactly at the end of the file.
    const uint64_t want = std::min<uint64_t>(n, data.size() - got.size());
    ASSERT_TRUE(b.buffer.Update(want)) << got.size();
    // Before each Update, Offset equals the bytes consumed so far, so a refill moves no position.
    ASSERT_EQ(b.buffer.Offset(), static_cast<int64_t>(got.size()));
    got += b.Take(want);
  }
  EXPECT_EQ(got, data);
  // Requests of at most 999 bytes never make the window grow.
  EXPECT_EQ(b.buffer.Capacity(), FileBuffer::kDefaultCapacity);
  EXPECT_FALSE(b.buffer.Update(1));
}

TEST_F(FileBufferTest, LargeRequestGrowsWindowAndKeepsUnreadBytes) {
  const std::string data = Pattern(5 * FileBuffer::kDefaultCapacity);
  OpenBuffer b(WriteFile(dir_, "big", data));
  ASSERT_TRUE(b.buffer.Update(10));
  EXPECT_EQ(b.Take(10), data.substr(0, 10));
  const uint64_t n = 3 * FileBuffer::kDefaultCapacity + 5;
  // The request is larger than the window, which grows to at least n while keeping the unread
  // bytes from offset 10 on.
  ASSERT_TRUE(b.buffer.Update(n));
  EXPECT_GE(b.buffer.Capacity(), n);
  EXPECT_EQ(b.Take(n), data.substr(10, n));
}

// A length field from a damaged file may ask for far more than is there: the
// buffer must refuse without allocating for it.
TEST_F(FileBufferTest, RequestBeyondFileFailsWithoutGrowing) {
  const std::string data = Pattern(1000);
  OpenBuffer b(WriteFile(dir_, "small", data));
  // 2^40 bytes can't be in a 1000-byte file; the request is refused and the capacity stays as it
  // was.
  EXPECT_FALSE(b.buffer.Update(uint64_t{1} << 40));
  EXPECT_FALSE(b.buffer.Update(FileBuffer::kDefaultCapacity + 1));
  EXPECT_EQ(b.buffer.Capacity(), FileBuffer::kDefaultCapacity);
  // The ordinary reads still work afterwards.
  ASSERT_TRUE(b.buffer.Update(1000));
  EXPECT_EQ(b.Take(1000), data);
}

TEST_F(FileBufferTest, ShortFileReturnsWhatArrivedAndFailsTheRequest) {
  OpenBuffer b(WriteFile(dir_, "five", "abcde"));
  // The request fails, yet the five bytes that arrived stay available.
  EXPECT_FALSE(b.buffer.Update(8));
  EXPECT_EQ(b.buffer.Available(), 5u);
  EXPECT_EQ(b.Take(5), "abcde");
}

TEST_F(FileBufferTest, BinarySeekRepositionsAndReadsAgainAfterEnd) {
  OpenBuffer b(WriteFile(dir_, "digits", "0123456789"));
  ASSERT_TRUE(b.buffer.Update(10));
  b.Take(10);
  EXPECT_FALSE(b.buffer.Update(1));
  ASSERT_TRUE(b.buffer.AtEof());
  // Seeking after the end clears the end state, so Update reads again from offset 4.
  EXPECT_EQ(b.buffer.Seek(4, SEEK_SET), 0);
  EXPECT_EQ(b.buffer.Offset(), 4);
  ASSERT_TRUE(b.buffer.Update(3));
  EXPECT_EQ(b.Take(3), "456");
  // Two bytes before the end of a ten-byte file gives offset 8.
  EXPECT_EQ(b.buffer.Seek(-2, SEEK_END), 0);
  EXPECT_EQ(b.buffer.Offset(), 8);
  EXPECT_EQ(b.buffer.Seek(-1, SEEK_SET), -1);
}

TEST_F(FileBufferTest, SkipWithinAndBeyondWindow) {
  const std::string data = Pattern(3 * FileBuffer::kDefaultCapacity);
  OpenBuffer b(WriteFile(dir_, "skip", data));
  ASSERT_TRUE(b.buffer.Update(4));
  b.buffer.Skip(2);
  EXPECT_EQ(b.Take(2), data.substr(2, 2));
  const uint64_t far = 2 * FileBuffer::kDefaultCapacity;
  // The skip passes the window, and the offset becomes 4 + far: two bytes skipped plus two taken.
  b.buffer.Skip(far);
  EXPECT_EQ(b.buffer.Offset(), static_cast<int64_t>(4 + far));
  ASSERT_TRUE(b.buffer.Update(3));
  EXPECT_EQ(b.Take(3), data.substr(4 + far, 3));
}

TEST_F(FileBufferTest, TextSeekCountsLinesAndColumns) {
  OpenBuffer b(WriteFile(dir_, "text", "ab\ncd\nDESIGN x ;\n"), kFileKindText);
  ASSERT_TRUE(b.buffer.Update(1));
  EXPECT_EQ(b.buffer.Seek(0, SEEK_SET), 0);  // to the current offset: nothing moves
  EXPECT_EQ(b.buffer.Line(), 1);
  EXPECT_EQ(b.buffer.Column(), 1);
  EXPECT_EQ(b.buffer.Seek(4, SEEK_CUR), 0);  // whence is ignored for text
  EXPECT_EQ(b.buffer.Offset(), 4);
  EXPECT_EQ(b.buffer.Line(), 2);
  EXPECT_EQ(b.buffer.Column(), 3);  // 2 after the newline, then 'c'
  // A text seek can't go back: 3 lies before offset 4, so it returns -1 and the position stays.
  EXPECT_EQ(b.buffer.Seek(3, SEEK_SET), -1);
  EXPECT_EQ(b.buffer.Offset(), 4);
  // The text contains DESIGN, so the text check passes; the next test shows it failing without it.
  EXPECT_TRUE(b.buffer.CheckFileType(kFileKindText));
  EXPECT_EQ(b.buffer.Seek(1000, SEEK_SET), 0);  // stops at the end of the data
  EXPECT_EQ(b.buffer.Offset(), 17);
  EXPECT_EQ(b.buffer.Line(), 4);
}

TEST_F(FileBufferTest, CheckFileTypeLooksForDesignInText) {
  OpenBuffer b(WriteFile(dir_, "nodesign", "VERSION 5.8 ;\n"), kFileKindText);
  ASSERT_TRUE(b.buffer.Update(1));
  EXPECT_FALSE(b.buffer.CheckFileType(kFileKindText));
  EXPECT_TRUE(b.buffer.CheckFileType(kFileKindGdsii));
  FileBuffer none;
  // A buffer with no handle and no kind can't seek and reports a size of zero.
  EXPECT_EQ(none.Seek(0, SEEK_SET), -1);  // no seekable kind
  EXPECT_EQ(none.GetFileSize(), 0);
}

// The callback is a plain function, so the calls go into globals; the mutex guards them because
// the shared test calls in from several threads.
std::mutex g_calls_mutex;
std::vector<int> g_calls;
void RecordPercent(int percent) {
  std::lock_guard<std::mutex> lock(g_calls_mutex);
  g_calls.push_back(percent);
}

// Strictly rising means no percent is reported twice, even when threads share the slots.
void ExpectWellFormedProgress(const std::vector<int>& calls, const std::string& what) {
  ASSERT_FALSE(calls.empty()) << what;
  EXPECT_EQ(calls.front(), 0) << what;
  EXPECT_EQ(calls.back(), 100) << what;
  for (size_t i = 1; i < calls.size(); ++i)
    EXPECT_LT(calls[i - 1], calls[i]) << what << " at " << i;
}

TEST_F(FileBufferTest, ProgressOfSmallFileIsZeroThenHundred) {
  g_calls.clear();
  OpenBuffer b(WriteFile(dir_, "fifty", Pattern(50)));
  // The slots are one more than the thread count given to StartProgress, as in the shared test.
  ProgressSlots slots(2);
  b.buffer.SetProgressCallback(RecordPercent);
  b.buffer.SetSharedProgress(&slots, 0);
  b.buffer.StartProgress(1);
  while (b.buffer.Update(1)) b.Take(b.buffer.Available());
  // The second EndProgress adds no second 100.
  b.buffer.EndProgress();
  b.buffer.EndProgress();
  EXPECT_EQ(g_calls, (std::vector<int>{0, 100}));
}

// Several buffers read disjoint parts of one file on their own threads and
// report into one set of slots, as the readers of a multi-threaded read do.
TEST_F(FileBufferTest, ProgressSharedByThreadsRisesStrictlyToHundred) {
  const std::string path =
      WriteFile(dir_, "shared", Pattern(6 * FileBuffer::kDefaultCapacity + 77));
  for (uint32_t threads : {1u, 2u, 3u, 8u}) {
    g_calls.clear();
    OpenBuffer main_reader(path);
    ProgressSlots slots(threads + 1);
    main_reader.buffer.SetProgressCallback(RecordPercent);
    main_reader.buffer.SetSharedProgress(&slots, 0);
    main_reader.buffer.StartProgress(threads);
    const int64_t size = main_reader.buffer.GetFileSize();
    std::vector<std::thread> workers;
    std::vector<std::unique_ptr<OpenBuffer>> readers;
    for (uint32_t i = 0; i < threads; ++i) {
      readers.push_back(std::make_unique<OpenBuffer>(path));
      FileBuffer& fb = readers.back()->buffer;
      // Each worker reports through the main buffer's progress, using slot i and the same
      // callback.
      fb.ShareProgress(&main_reader.buffer, i, &slots, RecordPercent);
      // Parts are contiguous: for three threads they are [0, S/3), [S/3, 2S/3) and [2S/3, S) in
      // integer division, with no gap or overlap.
      const int64_t from = size * i / threads;
      const int64_t to = size * (i + 1) / threads;
      fb.Seek(from, SEEK_SET);
      workers.emplace_back([&fb, to] {
        while (fb.Offset() < to && fb.Update(1)) {
          // Consumes no further than `to`, so a worker never counts the next part's bytes.
          fb.Consume(std::min<uint64_t>(fb.Available(), static_cast<uint64_t>(to - fb.Offset())));
        }
      });
    }
    for (auto& t : workers) t.join();
    // The main reader reads nothing itself; its EndProgress gives the final 100.
    main_reader.buffer.EndProgress();
    ExpectWellFormedProgress(g_calls, std::to_string(threads) + " threads");
  }
}

}  // namespace
}  // namespace parser::common

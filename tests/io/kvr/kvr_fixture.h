#ifndef ZORU_TESTS_IO_KVR_KVR_FIXTURE_H_
#define ZORU_TESTS_IO_KVR_KVR_FIXTURE_H_

// A writer into a byte vector and a reader over a byte string, for tests of
// single records and primitive forms.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "io/kvr/kvr_reader.h"
#include "io/kvr/kvr_writer.h"

namespace zoru2::kvr::test {

// "AC 02" for the bytes 0xAC 0x02.
inline std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

struct WriterOn {
  ByteVector out;
  StreamWriter stream{out};
  KvrWriteOption option;
  std::unique_ptr<KvrWriter> writer;

  explicit WriterOn(uint8_t compression = 0) {
    option.compression = compression;
    writer = std::make_unique<KvrWriter>(stream, option);
  }
  std::string bytes() const { return std::string(out.begin(), out.end()); }
  std::string hex() const { return Hex(bytes()); }
};

struct ReaderOn {
  std::string bytes;
  KvrReadOption option;
  StreamReader stream;
  KvrReader reader;

  explicit ReaderOn(std::string b)
      : bytes(std::move(b)), stream(bytes.data(), bytes.size()), reader(stream, option) {}
};

// Runs f with standard output captured; returns what it printed.
template <typename F>
std::string Captured(F&& f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace zoru2::kvr::test

#endif  // ZORU_TESTS_IO_KVR_KVR_FIXTURE_H_

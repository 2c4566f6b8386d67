// The primitive forms of KVR: the worked values of the variable-length
// integers, reals, strings and delta codes in both directions, and what the
// decoders do with values that are too long, cut off or invalid.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/io/kvr/kvr_fixture.h"
#include "tests/io/kvr/kvr_test_support.h"

namespace zoru2::kvr::test {
namespace {

using ::testing::HasSubstr;

// Takes two hex digits at every third position, so byte pairs must be separated by exactly one
// space: "80 01" gives 0x80 at 0 and 0x01 at 3, then stops at 6.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size() + 1; i += 3) {
    out.push_back(static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

struct VUIntCase {
  uint64_t value;
  const char* hex;
};

// Seven bits per byte, low bits first, high bit set while more follow: 300 gives 0x2C | 0x80 =
// 0xAC, then 300 >> 7 = 2; UINT64_MAX needs ten bytes.
TEST(KvrCoding, VUIntWorkedValuesBothWays) {
  const std::vector<VUIntCase> cases = {
      {0, "00"},      {127, "7F"},         {128, "80 01"},
      {300, "AC 02"}, {16384, "80 80 01"}, {UINT64_MAX, "FF FF FF FF FF FF FF FF FF 01"}};
  for (const VUIntCase& c : cases) {
    WriterOn w;
    w.writer->PutVUInt(c.value);
    EXPECT_EQ(w.hex(), c.hex) << c.value;
    ReaderOn r(FromHex(c.hex));
    EXPECT_EQ(r.reader.GetVUInt64(), c.value) << c.hex;
    EXPECT_TRUE(r.reader.good());
    // The reader must consume the whole encoding and no more.
    EXPECT_EQ(r.stream.position(), r.bytes.size());
  }
}

struct VIntCase {
  int64_t value;
  const char* hex;
};

// The first byte holds a continuation bit, a sign bit (0x40) and six magnitude bits, later bytes
// seven each: -100 gives 36 | 0x40 | 0x80 = 0xE4, then 100 >> 6 = 1; INT64_MIN, magnitude 2^63,
// ends with 02 after eight 0x80 bytes.
TEST(KvrCoding, VIntWorkedValuesBothWays) {
  const std::vector<VIntCase> cases = {{0, "00"},
                                       {1, "01"},
                                       {-1, "41"},
                                       {63, "3F"},
                                       {-63, "7F"},
                                       {64, "80 01"},
                                       {-64, "C0 01"},
                                       {-100, "E4 01"},
                                       {8192, "80 80 01"},
                                       {INT64_MIN, "C0 80 80 80 80 80 80 80 80 02"},
                                       {INT64_MAX, "BF FF FF FF FF FF FF FF FF 01"}};
  for (const VIntCase& c : cases) {
    WriterOn w;
    w.writer->PutVInt(c.value);
    EXPECT_EQ(w.hex(), c.hex) << c.value;
    ReaderOn r(FromHex(c.hex));
    EXPECT_EQ(r.reader.GetVInt64(), c.value) << c.hex;
    EXPECT_TRUE(r.reader.good());
  }
  // A sign bit with zero magnitude reads back as plain 0.
  ReaderOn negative_zero(FromHex("40"));
  EXPECT_EQ(negative_zero.reader.GetVInt64(), 0);
}

TEST(KvrCoding, EncodersStopAtTheirCapacity) {
  unsigned char out[10];
  // The third argument is the room in out and the result is the bytes written, so a two-byte value
  // with one byte of room gets only its first byte.
  EXPECT_EQ(KvrWriter::EncodeVUInt(300, out, 0), 0);
  EXPECT_EQ(KvrWriter::EncodeVUInt(300, out, 1), 1);
  EXPECT_EQ(out[0], 0xAC);  // the continuation bit stays
  EXPECT_EQ(KvrWriter::EncodeVInt(-100, out, 1), 1);
  EXPECT_EQ(out[0], 0xE4);
}

struct BadNumber {
  const char* name;
  const char* hex;
  bool signed_form;
  const char* message;
};

// Too long or cut by the end of the source: the read fails with the
// stream's error or ok_ cleared, and an ERROR names the reason.
TEST(KvrCoding, DecodersRefuseLongAndCutValues) {
  // Eleven bytes is one past the ten a 64-bit value can need; each cut case ends on a byte whose
  // continuation bit is still set.
  const std::vector<BadNumber> cases = {
      {"VUInt of 11 bytes", "80 80 80 80 80 80 80 80 80 80 01", false, "longer than 10 bytes"},
      {"VInt of 11 bytes", "80 80 80 80 80 80 80 80 80 80 01", true, "longer than 10 bytes"},
      {"VUInt cut", "80 80", false, "Failed to read data from memory!"},
      {"VInt cut", "C0", true, "Failed to read data from memory!"},
  };
  for (const BadNumber& c : cases) {
    ReaderOn r(FromHex(c.hex));
    const std::string log = Captured([&] {
      if (c.signed_form) {
        r.reader.GetVInt64();
      } else {
        r.reader.GetVUInt64();
      }
    });
    EXPECT_FALSE(r.reader.good()) << c.name;
    EXPECT_THAT(log, HasSubstr(c.message)) << c.name;
  }
}

TEST(KvrCoding, RealsOfEveryType) {
  {
    // Real type 0 holds a numerator and a denominator: 1 over 1000 gives 0.001.
    ReaderOn r(Bytes().Byte(0).U(1).S(1000).str());
    EXPECT_DOUBLE_EQ(r.reader.GetDouble(), 0.001);
    EXPECT_TRUE(r.reader.good());
  }
  {
    float f = 0.5f;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    // Real type 1 holds the four bytes of a float.
    ReaderOn r(Bytes().Byte(1).U32(bits).str());
    EXPECT_DOUBLE_EQ(r.reader.GetDouble(), 0.5);
  }
  {
    WriterOn w;
    w.writer->PutDouble(1000);
    // Type 2 is followed by the eight bytes of the double, lowest first: 1000 is
    // 0x408F400000000000.
    EXPECT_EQ(w.hex(), "02 00 00 00 00 00 40 8F 40");
    ReaderOn r(w.bytes());
    EXPECT_DOUBLE_EQ(r.reader.GetDouble(), 1000);
  }
  {
    // A zero denominator fails the read.
    ReaderOn r(Bytes().Byte(0).U(1).S(0).str());
    double v = 0;
    const std::string log = Captured([&] { v = r.reader.GetDouble(); });
    // A failed real reads as the lowest double and clears ok.
    EXPECT_EQ(v, std::numeric_limits<double>::lowest());
    EXPECT_THAT(log, HasSubstr("Invalid denominator! denominator = 0"));
    EXPECT_FALSE(r.reader.ok());
  }
  {
    ReaderOn r(Bytes().Byte(3).str());
    double v = 0;
    const std::string log = Captured([&] { v = r.reader.GetDouble(); });
    EXPECT_EQ(v, std::numeric_limits<double>::lowest());
    // The message carries the type as a raw byte, not as a digit.
    EXPECT_THAT(log, HasSubstr(std::string("Invalid real type! type = ") + '\x03'));
    EXPECT_FALSE(r.reader.ok());
  }
}

TEST(KvrCoding, StringsAndTheirLengthCheck) {
  WriterOn w;
  w.writer->PutString("");
  w.writer->PutString("ab");
  // Each string is its length as a VUInt, then its bytes: "" is 00, "ab" is 02 61 62.
  EXPECT_EQ(w.hex(), "00 02 61 62");
  ReaderOn r(w.bytes());
  EXPECT_EQ(r.reader.GetString(), "");
  EXPECT_EQ(r.reader.GetString(), "ab");
  // A length beyond the bytes left is refused before anything is allocated.
  ReaderOn big(Bytes().U(uint64_t{1} << 60).Append("xy").str());
  const std::string log = Captured([&] { big.reader.GetString(); });
  EXPECT_FALSE(big.reader.ok());
  EXPECT_THAT(log, HasSubstr("Invalid string length"));
}

struct DeltaCase {
  int code;
  long dx, dy;
  const char* hex;
};

// Delta1 shifts the magnitude left and puts the sign in bit 0 (64 -> 128 -> 80 01); Delta2 shifts
// the length by three above a direction 0 to 7 counter-clockwise from east (-3,0 -> 3 << 3 | 4 =
// 0x1C; -2,-2 -> 0x15); Delta3 gives an axis step one value with bit 0 clear and any other step
// two values, x with bit 0 set and its sign in bit 1 (7 -> 0x1D), then y with its sign in bit 0
// (-3 -> 0x07).
TEST(KvrCoding, DeltaCodesBothWays) {
  const std::vector<DeltaCase> cases = {
      {1, 0, 0, "00"},  {1, 1, 0, "02"},    {1, -1, 0, "03"},    {1, 64, 0, "80 01"},
      {2, 3, 0, "18"},  {2, -3, 0, "1C"},   {2, 0, -1, "0E"},    {2, 2, 2, "11"},
      {2, -2, 2, "13"}, {2, 2, -2, "17"},   {2, 0, 0, "00"},     {2, -2, -2, "15"},
      {3, 0, 5, "2A"},  {3, 5, 5, "15 0A"}, {3, -1, 2, "07 04"}, {3, 7, -3, "1D 07"},
      {3, -4, 0, "24"},
  };
  for (const DeltaCase& c : cases) {
    WriterOn w;
    if (c.code == 1) w.writer->PutDelta1(c.dx);
    if (c.code == 2) w.writer->PutDelta2(c.dx, c.dy);
    if (c.code == 3) w.writer->PutDelta3(c.dx, c.dy);
    EXPECT_EQ(w.hex(), c.hex) << "Delta" << c.code << " (" << c.dx << "," << c.dy << ")";
    ReaderOn r(w.bytes());
    if (c.code == 1) {
      EXPECT_EQ(r.reader.GetDelta1(), c.dx);
    } else if (c.code == 2) {
      // Delta2 is read as a VUInt first and decoded from that value.
      EXPECT_EQ(r.reader.GetDelta2FromU64(r.reader.GetVUInt64()), Point<long>(c.dx, c.dy));
    } else {
      EXPECT_EQ(r.reader.GetDelta3(), Point<long>(c.dx, c.dy));
    }
  }
}

TEST(KvrCoding, Delta2RefusesAStepThatIsNotOctangular) {
  WriterOn w;
  // 3,1 lies on no axis or diagonal, so nothing is written and the writer is marked failed.
  const std::string log = Captured([&] { w.writer->PutDelta2(3, 1); });
  EXPECT_THAT(log, HasSubstr("Not delta2 data, an internal BUG occurred"));
  EXPECT_TRUE(w.bytes().empty());
  EXPECT_TRUE(w.writer->failed());
}

TEST(KvrCoding, BlocksRawAndCompressed) {
  for (uint8_t compression : {0, 1, 2}) {
    WriterOn w(compression);
    // While buffering, values collect in the block buffer; ProcessCBlock then writes them as one
    // block.
    w.writer->SetBuffering(true);
    for (int i = 0; i < 200; ++i) w.writer->PutVUInt(static_cast<unsigned long>(i % 7));
    w.writer->SetBuffering(false);
    ASSERT_TRUE(w.writer->ProcessCBlock<false>());
    const std::string bytes = w.bytes();
    if (compression == 0) {
      EXPECT_EQ(Hex(bytes.substr(0, 3)), "C9 01 00");  // length 201, type 0
      // 203 is the two length bytes plus 201, and 201 is the type byte plus 200 one-byte values,
      // so the length covers the type byte.
      EXPECT_EQ(bytes.size(), 203u);
    } else {
      EXPECT_LT(bytes.size(), 100u);
    }
    ReaderOn r(bytes);
    const unsigned long length = r.reader.GetVUInt64();
    // Takes the length just read and returns the stream position where the block's content ends;
    // values are read up to it.
    const unsigned long end = r.reader.StartCBlock(length);
    std::vector<unsigned long> values;
    while (r.reader.good() && r.reader.stream().position() < end) {
      values.push_back(r.reader.GetVUInt64());
    }
    ASSERT_EQ(values.size(), 200u) << int(compression);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(values[i], static_cast<unsigned long>(i % 7));
  }
}

// The writer emits a compressed block of raw size 0 for a layer with
// nothing writable: it is empty content, read without a message.
TEST(KvrCoding, CompressedEmptyBlockIsEmptyContent) {
  for (uint8_t compression : {1, 2}) {
    WriterOn w(compression);
    ASSERT_TRUE(w.writer->ProcessCBlock<false>());
    // Byte 0 is the block length, then the compression type and a raw size of 0.
    EXPECT_EQ(Hex(w.bytes().substr(1, 2)), compression == 1 ? "01 00" : "02 00");
    ReaderOn r(w.bytes());
    std::string log = Captured([&] {
      const unsigned long end = r.reader.StartCBlock(r.reader.GetVUInt64());
      EXPECT_EQ(r.reader.stream().position(), end);
    });
    EXPECT_TRUE(r.reader.good());
    EXPECT_EQ(log, "");
  }
}

struct BadBlock {
  const char* name;
  std::string bytes;
  const char* message;
};

TEST(KvrCoding, DamagedBlocksFail) {
  const std::vector<BadBlock> cases = {
      {"length beyond the source", Bytes().U(100).Byte(0).Raw({1, 2}).str(),
       "Invalid block length"},
      {"zstd garbage", Bytes().U(5).Byte(1).U(8).Raw({1, 2, 3}).str(),
       "Zstd decompression failed, uncompressed_data_size = 8, info:"},
      {"lz4 garbage", Bytes().U(5).Byte(2).U(8).Raw({0xFF, 2, 3}).str(),
       "lz4 decompressed data failed!"},
      // Refused before the stated size is allocated: 3 bytes cannot hold
      // 4 GiB of zstd output.
      {"zstd raw size beyond what its bytes can hold",
       Bytes().U(9).Byte(1).U(uint64_t{1} << 32).Raw({1, 2, 3}).str(),
       "uncompressed_data_size = 4294967296 cannot come from 3 compressed bytes!"},
      {"lz4 raw size far beyond its ratio",
       Bytes().U(7).Byte(2).U(uint64_t{1} << 40).Raw({0}).str(), "lz4 decompressed data failed!"},
      {"zstd raw size far beyond the data",
       [] {
         WriterOn w(1);
         w.writer->SetBuffering(true);
         // The string writes a length byte and 18 characters, 19 raw bytes, so the raw size fits
         // in the single byte at index 2.
         w.writer->PutString("some block content");
         w.writer->SetBuffering(false);
         w.writer->ProcessCBlock<false>();
         std::string b = w.bytes();
         b[2] = static_cast<char>(0x7F);  // raw size 19 -> 127
         return b;
       }(),
       "Zstd Warning: Actual decompressed size (19) is not equal to the expected size (127)"},
  };
  for (const BadBlock& c : cases) {
    ReaderOn r(c.bytes);
    const std::string log = Captured([&] { r.reader.StartCBlock(r.reader.GetVUInt64()); });
    EXPECT_FALSE(r.reader.good()) << c.name;
    EXPECT_THAT(log, HasSubstr(c.message)) << c.name;
  }
}

TEST(KvrCoding, StreamReaderSeeksAndRefusals) {
  const std::string data = "0123456789";
  {
    StreamReader s(data.data(), data.size());
    EXPECT_TRUE(s.Seek(4, std::ios_base::beg));
    EXPECT_EQ(s.ReadByte(), '4');
    // Ten bytes minus two stands at position 8.
    EXPECT_TRUE(s.Seek(-2, std::ios_base::end));
    EXPECT_EQ(s.ReadByte(), '8');
    // A memory source cannot stand at its very end.
    const std::string log = Captured([&] { EXPECT_FALSE(s.Seek(0, std::ios_base::end)); });
    EXPECT_THAT(log, HasSubstr("Memory seek failed, offset = 0, seekdir = 2, memory size = 10"));
  }
  {
    StreamReader s(data.data(), data.size());
    const std::string log = Captured([&] { EXPECT_FALSE(s.Seek(11, std::ios_base::beg)); });
    EXPECT_THAT(log, HasSubstr("Invalid seek offset = 11, seek dir = 0, current_pos = 0"));
    EXPECT_TRUE(s.error());
  }
  {
    std::string log = Captured([&] {
      // A null buffer or zero size is refused in the constructor: it logs and leaves the reader in
      // error.
      StreamReader s(nullptr, 5);
      EXPECT_TRUE(s.error());
    });
    EXPECT_THAT(log, HasSubstr("Invalid buffer or size! buffer = nullptr"));
    log = Captured([&] {
      StreamReader s(data.data(), 0);
      EXPECT_TRUE(s.error());
    });
    EXPECT_THAT(log, HasSubstr("Invalid buffer or size! size = 0"));
    log = Captured([&] {
      StreamReader s(std::string("/nonexistent/file.kvr"));
      EXPECT_TRUE(s.error());
    });
    EXPECT_THAT(log, HasSubstr("Failed to open file /nonexistent/file.kvr. "));
  }
}

}  // namespace
}  // namespace zoru2::kvr::test

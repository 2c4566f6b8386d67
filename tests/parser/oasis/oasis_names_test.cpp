// Name records, forward references, strict mode, table offsets, START/END
// checks and the strict fast path, from hand-made files.

#include <gtest/gtest.h>

#include <functional>

#include "tests/parser/oasis/oasis_read_support.h"

namespace parser::oasis::test {
namespace {

// Each case builds one whole file image and checks three things: whether the read succeeds, the
// element lines, and the ERROR/WARNING log lines. The default `option` is used unless a case sets
// one.
struct FileCase {
  const char* name;
  std::function<void(OasisBytes&)> build;  // the whole file
  std::vector<std::string> want;           // element lines (no MAGIC/START/END/CELL)
  std::vector<std::string> errors;         // ERROR/WARNING lines expected, in order (prefix)
  bool ok = true;
  exchange::oasis::OasisReadOption option = {};
};

// Each case is compared as joined strings, so a failure prints the whole expected and actual list
// rather than the first differing entry. Log lines starting with "I: " are dropped before the
// comparison, so `errors` only needs the E:/W: lines, in the order they were logged.
void RunFileCases(const std::vector<FileCase>& cases) {
  for (const FileCase& c : cases) {
    OasisBytes b;
    c.build(b);
    ReadResult r = ReadImage(b.str(), c.option);
    EXPECT_EQ(r.ok, c.ok) << c.name << "\n" << Join(r.log);
    EXPECT_EQ(Join(ElementLines(r)), Join(c.want)) << c.name;
    std::vector<std::string> problems;
    // rfind with position 0 is a prefix test: a line is kept only if it does not start with "I: ".
    for (const std::string& l : r.log)
      if (l.rfind("I: ", 0) != 0) problems.push_back(l);
    EXPECT_EQ(Join(problems), Join(c.errors)) << c.name;
  }
}

// Record 3 is an implicit CELLNAME numbered in order from 0, and record 4 is explicit, with its
// number after the string. 5/6 are the TEXTSTRING pair, 10 is an explicit PROPSTRING, and 30/31
// are XNAME records whose attribute comes before the name. Once a case fails, only the records
// read before the error show up as element lines.
TEST(OasisNames, NameRecords) {
  // Only the "fails with check-names" case passes this. Without it, one name under two CELLNAME
  // numbers is accepted.
  exchange::oasis::OasisReadOption check;
  check.check_names = true;
  std::vector<FileCase> cases = {
      {"implicit numbers count from 0",
       [](OasisBytes& b) { b.Header().Byte(3).Str("A").Byte(3).Str("B").End(); },
       {"CELLNAME 3 0 A", "CELLNAME 3 1 B"},
       {}},
      {"implicit then explicit is mixing",
       [](OasisBytes& b) { b.Header().Byte(3).Str("A").Byte(4).Str("B").U(1).End(); },
       {"CELLNAME 3 0 A"},
       {"E: Explicit and implicit CELLNAME modes cannot be mixed.", "E: Failed to read file ."},
       false},
      {"different names for one number",
       [](OasisBytes& b) { b.Header().Byte(4).Str("A").U(5).Byte(4).Str("B").U(5).End(); },
       {"CELLNAME 4 5 A"},
       {"E: Different CELLNAMEs cannot have same reference number. Current reference number is 5 "
        "and current CELLNAME is B.",
        "E: Failed to read file ."},
       false},
      {"same name under two numbers is accepted without check-names",
       [](OasisBytes& b) { b.Header().Byte(4).Str("A").U(5).Byte(4).Str("A").U(6).End(); },
       {"CELLNAME 4 5 A", "CELLNAME 4 6 A"},
       {}},
      {"same name under two numbers fails with check-names",
       [](OasisBytes& b) { b.Header().Byte(4).Str("A").U(5).Byte(4).Str("A").U(6).End(); },
       {"CELLNAME 4 5 A"},
       {"E: Same CELLNAME cannot have different reference numbers. Current reference number is 6 "
        "and current CELLNAME is A.",
        "E: Failed to read file ."},
       false,
       check},
      {"text string mixing",
       [](OasisBytes& b) { b.Header().Byte(6).Str("t").U(1).Byte(5).Str("u").End(); },
       {"TEXTSTRING 6 1 t"},
       {"E: Explicit and implicit TEXTSTRING modes cannot be mixed.", "E: Failed to read file ."},
       false},
      {"propstring checks different names before the same name",
       [](OasisBytes& b) { b.Header().Byte(10).Str("a").U(1).Byte(10).Str("b").U(1).End(); },
       {"PROPSTRING 10 1 a"},
       {"E: Different PROPSTRINGs cannot have same reference number. Current reference number is "
        "1 and current PROPSTRING is b.",
        "E: Failed to read file ."},
       false},
      {"a repeated implicit XNAME is ignored and consumes no number",
       [](OasisBytes& b) {
         // The second identical (attr 1, "X") record is dropped. "Y" then gets number 1, not 2, so
         // a duplicate does not advance the implicit counter.
         b.Header().Byte(30).U(1).Str("X").Byte(30).U(1).Str("X").Byte(30).U(2).Str("Y").End();
       },
       {"XNAME 30 attr=1 0 X", "XNAME 30 attr=2 1 Y"},
       {}},
      {"explicit XNAME: attribute, name, then number; a name is always unique",
       [](OasisBytes& b) {
         // The same attribute and name under number 8 fails even with the default option, unlike
         // CELLNAME, which needs check_names for this error.
         b.Header().Byte(31).U(4).Str("X").U(7).Byte(31).U(4).Str("X").U(8).End();
       },
       {"XNAME 31 attr=4 7 X"},
       {"E: Same XNAME cannot have different reference numbers. Current reference number is 8 "
        "and current XNAME is X.",
        "E: Failed to read file ."},
       false},
      {"forward text string reference resolves at the end",
       [](OasisBytes& b) {
         // A CELL by name "TOP", then a TEXT whose explicit reference number 4, layer 1 and type 0
         // show as "ref=4 ... 1/0". Its string prints as the placeholder "#\t4" because no
         // TEXTSTRING 4 has been read yet.
         b.Header().Byte(14).Str("TOP").Byte(19).Byte(0x63).U(4).U(1).U(0);
         // TEXTSTRING 4 is defined only after its use. No error follows, because references are
         // checked once the whole file is read, not at each use.
         b.Byte(6).Str("t").U(4).End();
       },
       {"TEXT ref=4 #\\t4 1/0 at=0,0", "TEXTSTRING 6 4 t"},
       {}},
      {"layer names with intervals",
       [](OasisBytes& b) {
         // Intervals are printed as type:first:second. U(3).U(5) is type 3 with bound 5, giving
         // "L3:5:0", and U(0) is type 0, giving "T0:0:0". On the second record, U(4).U(1).U(2) is
         // type 4 with bounds 1 and 2, and U(1).U(3) is type 1 with bound 3.
         b.Header().Byte(11).Str("M1").U(3).U(5).U(0).Byte(12).Str("T").U(4).U(1).U(2).U(1).U(3);
         b.End();
       },
       {"LAYERNAME 11 M1 L3:5:0 T0:0:0", "LAYERNAME 12 T L4:1:2 T1:3:0"},
       {}},
      {"forward cell reference resolves at the end",
       [](OasisBytes& b) {
         // The PLACEMENT names cell 7 before CELLNAME 7 "C" exists, so it prints the placeholder
         // "#\t7". The later CELL 13 uses the number form of the same cell.
         b.Header().Byte(14).Str("TOP").Byte(17).Byte(0xC0).U(7);
         b.Byte(4).Str("C").U(7).Byte(13).U(7).End();
       },
       {"PLACEMENT 17 ref=7 #\\t7 at=0,0 read=0,0 mag=1 angle=0 flip=0", "CELLNAME 4 7 C"},
       {}},
      {"undefined cell number fails after the read",
       [](OasisBytes& b) { b.Header().Byte(13).U(2).End(); },
       {},
       {"E: No cell name defined for cell name id 2.", "E: Some cell name id is without name.",
        "E: Failed to read file ."},
       false},
      {"undefined text string and property name numbers",
       [](OasisBytes& b) {
         // TEXT uses text string 4 and PROPERTY 28 uses property name 9, and neither is ever
         // defined. The expected errors come in pairs, a specific line then a summary line, one
         // pair per table, text strings first.
         b.Header().Byte(14).Str("TOP").Byte(19).Byte(0x63).U(4).U(1).U(0);
         b.Byte(3).Str("TOP").Byte(28).Byte(0x06).U(9).End();
       },
       {"TEXT ref=4 #\\t4 1/0 at=0,0", "CELLNAME 3 0 TOP", "PROPERTY 28 ref=9 #\\t9"},
       {"E: No text string defined for text string id 4.",
        "E: Some text string id is without string.",
        "E: No property name defined for property name id 9.",
        "E: Some property name id is without name.", "E: Failed to read file ."},
       false},
  };
  RunFileCases(cases);
}

// START and END checks. The END record must total exactly 256 bytes.
TEST(OasisNames, HeaderAndEnd) {
  // Builds an END record of `size` bytes: one record byte, a two-byte length (any length from 128
  // up takes two bytes), size-4 padding bytes and a one-byte scheme. For 255 this gives 1 + 2 +
  // 251 + 1 = 255.
  auto end_of = [](int size) {
    return [size](OasisBytes& b) {
      b.Header().Byte(2).Str(std::string(size - 4, '\0')).U(0);  // id, string, scheme
    };
  };
  // The signature case totals 1 + 2 + 248 + 1 + 4 = 256, so only its signature is wrong, and it
  // still reads without any log line.
  std::vector<FileCase> cases = {
      {"END of 255 bytes",
       end_of(255),
       {},
       {"E: Size of END record isn't 256 bytes. It is 255 bytes.", "E: Failed to read file ."},
       false},
      {"END of 257 bytes",
       end_of(257),
       {},
       {"E: Size of END record isn't 256 bytes. It is 257 bytes.", "E: Failed to read file ."},
       false},
      {"END with a wrong validation signature still reads",
       [](OasisBytes& b) { b.Header().Byte(2).Str(std::string(248, '\0')).U(1).Raw("abcd"); },
       {},
       {}},
      {"missing magic",
       [](OasisBytes& b) { b.Raw("%SEMI-OASIS\n\n").Byte(1); },
       {},
       {"E: Format error: Magic bytes is missing.", "E: Failed to read file ."},
       false},
      {"START expected",
       [](OasisBytes& b) { b.Raw(kMagicBytes).Byte(2); },
       {},
       {"E: Format error: START record is expected.2", "E: Failed to read file ."},
       false},
      {"version 2.0",
       [](OasisBytes& b) { b.Raw(kMagicBytes).Byte(1).Str("2.0"); },
       {},
       {"E: Format error: only version 1.0 is supported, current version is 2.0.",
        "E: Failed to read file ."},
       false},
      {"unit too small",
       [](OasisBytes& b) { b.Raw(kMagicBytes).Byte(1).Str("1.0").U(2).U(10000000); },
       {},
       {"E: Invalid resolution of 0.000000.", "E: Failed to read file ."},
       false},
      {"table offset flag 2",
       [](OasisBytes& b) { b.Raw(kMagicBytes).Byte(1).Str("1.0").U(0).U(1000).U(0).U(2).U(0); },
       {},
       {"E: CELLNAME offset table has unexpected strict mode.", "E: Failed to read file ."},
       false},
      {"XYABSOLUTE between cells",
       [](OasisBytes& b) { b.Header().Byte(14).Str("A").Byte(3).Str("A").Byte(15).End(); },
       {"CELLNAME 3 0 A"},
       {"E: Invalid record type on global level 15.", "E: Failed to read file ."},
       false},
      {"truncated before END",
       [](OasisBytes& b) { b.Header().Byte(14).Str("A").Byte(20).Byte(0x61).U(1).U(2); },
       {},
       {"E: Getting Byte data failed when getting uint64_t data.", "E: Failed to read file ."},
       false},
      {"file ends after a record",
       [](OasisBytes& b) { b.Header().Byte(3).Str("A"); },
       {"CELLNAME 3 0 A"},
       {"E: Getting Byte data failed.", "E: Invalid record type on global level 255.",
        "E: Failed to read file ."},
       false},
  };
  RunFileCases(cases);
}

// Cell name and body pairs for BuildStrict. A holds one 5x5 rectangle on layer 1, and B places
// cell number 0, which is A.
const std::vector<std::pair<std::string, std::string>> kTwoCells = {
    {"A", OasisBytes().Byte(20).Byte(0x61).U(1).U(5).U(5).str()},
    {"B", OasisBytes().Byte(17).Byte(0xC0).U(0).str()},
};

// Runs once with the tables and offsets in START and once with them in END. Either way, the names
// and their S_CELL_OFFSET properties come out before the cells, and no END line is delivered. The
// START flag reads 1 when the offsets are in END.
TEST(OasisStrict, FastPathReadsTablesFirstAndSkipsEnd) {
  for (bool in_start : {false, true}) {
    // -1 gives every cell an offset; the next test passes 1 so that cell B has none.
    StrictFile f = BuildStrict(kTwoCells, -1, in_start);
    ReadResult r = ReadImage(f.bytes);
    EXPECT_TRUE(r.ok) << Join(r.log);
    EXPECT_EQ(Join(r.lines),
              Join({"MAGIC",
                    std::string("START 1000 flag=") + (in_start ? "0" : "1") +
                        " strict=" + (in_start ? "100000" : "000000"),
                    "CELLNAME 3 0 A",
                    "PROPERTY 28 ref=0 S_CELL_OFFSET [8:" + std::to_string(f.offsets[0]) + "]",
                    "CELLNAME 3 1 B",
                    "PROPERTY 28 ref=0 S_CELL_OFFSET [8:" + std::to_string(f.offsets[1]) + "]",
                    "CELL 13 0 A", "RECTANGLE 1/0 0,0;5,5", "CELL 13 1 B",
                    "PLACEMENT 17 ref=0 A at=0,0 read=0,0 mag=1 angle=0 flip=0"}))
        << "offsets in " << (in_start ? "START" : "END");
  }
}

// If one cell lacks an offset, the read falls back to a sequential read after the tables. The name
// table is then met again in file order, so its lines appear twice, and the tail ends with END.
TEST(OasisStrict, CellWithoutOffsetFallsBackToSequentialRead) {
  for (bool in_start : {false, true}) {
    StrictFile f = BuildStrict(kTwoCells, 1, in_start);
    ReadResult r = ReadImage(f.bytes);
    EXPECT_TRUE(r.ok) << Join(r.log);
    std::vector<std::string> lines = r.lines;
    // Tables first, then the whole file from the first record after START.
    ASSERT_GE(lines.size(), 5u);
    // Index 2 follows MAGIC and START: the tables are still delivered first.
    EXPECT_EQ(lines[2], "CELLNAME 3 0 A");
    std::vector<std::string> tail(lines.end() - 8, lines.end());
    EXPECT_EQ(Join(tail),
              Join({"CELL 13 0 A", "RECTANGLE 1/0 0,0;5,5", "CELL 13 1 B",
                    "PLACEMENT 17 ref=0 A at=0,0 read=0,0 mag=1 angle=0 flip=0", "CELLNAME 3 0 A",
                    "PROPERTY 28 ref=0 S_CELL_OFFSET [8:" + std::to_string(f.offsets[0]) + "]",
                    "CELLNAME 3 1 B",
                    std::string("END flag=") + (in_start ? "0" : "1") + " strict=100000"}));
  }
}

// `extra` is appended after the listed cells, and is a CELL by name "X" holding one rectangle.
TEST(OasisStrict, UnlistedCellBetweenListedOnesIsNotLost) {
  // A cell by name that the table does not list stands after the listed
  // cells: reading only the listed run would drop it silently.
  std::string extra = OasisBytes().Byte(14).Str("X").Byte(20).Byte(0x61).U(2).U(1).U(1).str();
  StrictFile f = BuildStrict(kTwoCells, -1, false, extra);
  ReadResult r = ReadImage(f.bytes);
  EXPECT_TRUE(r.ok) << Join(r.log);
  int cells = 0;
  // Counting prefix matches checks that X is delivered exactly once, neither dropped nor read
  // twice.
  for (const std::string& l : r.lines) cells += l.rfind("CELL 14 0 X", 0) == 0;
  EXPECT_EQ(cells, 1);
}

// The offset damage below is found by searching for the property name in the built image.
TEST(OasisStrict, OffsetNotAtACellFallsBackQuietly) {
  // The table's offset for A points one byte into the cell: the fast path
  // gives up and the sequential read delivers everything, without an ERROR.
  StrictFile f = BuildStrict(kTwoCells);
  size_t at = f.bytes.find("S_CELL_OFFSET");
  ASSERT_NE(at, std::string::npos);
  std::string bytes = f.bytes;
  // 13 is the length of "S_CELL_OFFSET", and +1 skips the value-type byte. This raises the first
  // byte of A's offset by one, so it no longer points at A's CELL record.
  bytes[at + 13 + 1] = static_cast<char>(bytes[at + 13 + 1] + 1);  // value type 8, then the offset
  ReadResult r = ReadImage(bytes);
  EXPECT_TRUE(r.ok) << Join(r.log);
  EXPECT_EQ(Join(r.log), Join({"I: Reading the cells of  by their offsets failed; reading the "
                               "file sequentially."}));
  // The sequential read ran to the end of the file.
  EXPECT_EQ(r.lines.back().rfind("END", 0), 0u);
}

// Expects the strict CELLNAME table to be broken by the TEXTSTRING that sits between its two
// CELLNAME records.
TEST(OasisStrict, NameOutsideStrictTable) {
  // CELLNAME strict at its first record; a TEXTSTRING then another CELLNAME.
  OasisBytes prefix;
  prefix.Header(1000, true);
  TableOffset t;
  t.strict[kCellName] = 1;
  // The table offset is the position right after the header, which is where the first CELLNAME
  // record starts.
  t.offset[kCellName] = prefix.size();
  OasisBytes b = prefix;
  // CELLNAME "B" comes after the TEXTSTRING has ended the run that the table started, so the first
  // log line is the strict-mode error.
  b.Byte(3).Str("A").Byte(5).Str("s").Byte(3).Str("B").End(true, t);
  ReadResult r = ReadImage(b.str());
  EXPECT_FALSE(r.ok);
  ASSERT_GE(r.log.size(), 1u);
  EXPECT_EQ(r.log[0], "E: CELLNAME is outside table in strict mode.");
}

// A strict table offset that misses the first record by one byte only warns, and the read still
// succeeds.
TEST(OasisStrict, TableOffsetMismatchWarns) {
  OasisBytes prefix;
  prefix.Header(1000, true);
  TableOffset t;
  t.strict[kTextString] = 1;
  t.offset[kTextString] = prefix.size() + 1;  // one byte off
  OasisBytes b = prefix;
  b.Byte(5).Str("s").End(true, t);
  ReadResult r = ReadImage(b.str());
  EXPECT_TRUE(r.ok);
  // The warning gives the table's offset first, then the position where the first TEXTSTRING was
  // actually found.
  EXPECT_EQ(Join(r.log), Join({"W: TEXTSTRING table offset does not match first occurrence of "
                               "TEXTSTRING in strict mode - " +
                               std::to_string(prefix.size() + 1) + " vs " +
                               std::to_string(prefix.size()) + "."}));
}

// RecordingProcess shows what ReadFromOffset delivers by itself. No name table has been read, so
// cell names stay placeholders like "#\t0".
TEST(OasisStrict, ReadFromOffsetSkipsNameRecords) {
  StrictFile f = BuildStrict(kTwoCells);
  CapturingParser p;
  RecordingProcess rec;
  p.SetProcess(&rec);
  p.SetBuffer(f.bytes.data(), f.bytes.size());
  // Open is called before ReadFromOffset.
  ASSERT_TRUE(p.Open());
  ASSERT_TRUE(p.ReadFromOffset(static_cast<uint32_t>(f.offsets[0]))) << Join(p.log);
  // Cells and properties are delivered, CELLNAME records skipped, END last.
  EXPECT_EQ(Join(rec.lines),
            Join({"CELL 13 0 #\\t0", "RECTANGLE 1/0 0,0;5,5", "CELL 13 1 #\\t1",
                  "PLACEMENT 17 ref=0 #\\t0 at=0,0 read=0,0 mag=1 angle=0 flip=0",
                  "PROPERTY 28 ref=0 S_CELL_OFFSET [8:" + std::to_string(f.offsets[0]) + "]",
                  "PROPERTY 28 ref=0 S_CELL_OFFSET [8:" + std::to_string(f.offsets[1]) + "]",
                  "END flag=1 strict=000000"}));
}

// cell_offsets reads only the cells at the listed offsets. Here that is B, so only its placement
// appears.
TEST(OasisStrict, CellOffsetsOfTheOption) {
  StrictFile f = BuildStrict(kTwoCells);
  exchange::oasis::OasisReadOption opt;
  opt.cell_offsets = {f.offsets[1]};
  ReadResult r = ReadImage(f.bytes, opt);
  EXPECT_TRUE(r.ok) << Join(r.log);
  // No table is read first: the placement's cell number stays a placeholder.
  EXPECT_EQ(Join(ElementLines(r)),
            Join({"PLACEMENT 17 ref=0 #\\t0 at=0,0 read=0,0 mag=1 angle=0 flip=0"}));
  // An offset equal to the file size is rejected before anything is read.
  opt.cell_offsets = {f.bytes.size()};
  r = ReadImage(f.bytes, opt);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.log[0],
            "E: Current cell offset is great than or equal to the size of OASIS file, "
            "current cell offset is: " +
                std::to_string(f.bytes.size()) + " OASIS file size is: " +
                std::to_string(f.bytes.size()) + " so read cells by cell offsets failed.");
  // One byte into A is not the start of a CELL record, so the read fails.
  opt.cell_offsets = {f.offsets[0] + 1};
  r = ReadImage(f.bytes, opt);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.log[0].rfind("E: Record type is not cell reference number or cell name", 0), 0u);
}

}  // namespace
}  // namespace parser::oasis::test

/*
 * Lists the GDSII record words the reader knows and gives each a RecordSpec: the word, the name
 * used in format error messages, and a length rule. A record's total length must lie between
 * rule.min and rule.max. When rule.multiple is not 0, the payload must also be a whole number of
 * multiples. StartsWithGdsiiHeader checks the first four bytes before any spec is used.
 * kStructureRecordWords names the records allowed to follow a range cut.
 */
#ifndef ZORU_PARSER_GDS_RECORD_WORDS_H_
#define ZORU_PARSER_GDS_RECORD_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <unordered_set>

// GDSII record words (record type << 8 | data type) and the length rule the
// reader enforces for each record it knows.
namespace parser::gds {

// The high byte is the record type and the low byte the data type, so kWordXy 0x1003 is record
// type 0x10 with data type 0x03. Every value is distinct, so a word can key a switch or a set.
enum RecordWord : int16_t {
  kWordHeader = 0x0002,
  kWordBgnLib = 0x0102,
  kWordLibName = 0x0206,
  kWordUnits = 0x0305,
  kWordEndLib = 0x0400,
  kWordBgnStr = 0x0502,
  kWordStrName = 0x0606,
  kWordEndStr = 0x0700,
  kWordBoundary = 0x0800,
  kWordPath = 0x0900,
  kWordSRef = 0x0A00,
  kWordARef = 0x0B00,
  kWordText = 0x0C00,
  kWordLayer = 0x0D02,
  kWordDataType = 0x0E02,
  kWordWidth = 0x0F03,
  kWordXy = 0x1003,
  kWordEndEl = 0x1100,
  kWordSName = 0x1206,
  kWordColRow = 0x1302,
  kWordNode = 0x1500,
  kWordTextType = 0x1602,
  kWordPresentation = 0x1701,
  kWordString = 0x1906,
  kWordStrans = 0x1A01,
  kWordMag = 0x1B05,
  kWordAngle = 0x1C05,
  kWordRefLibs = 0x1F06,
  kWordFonts = 0x2006,
  kWordPathType = 0x2102,
  kWordGenerations = 0x2202,
  kWordAttrTable = 0x2306,
  kWordElFlags = 0x2601,
  kWordNodeType = 0x2A02,
  kWordPropAttr = 0x2B02,
  kWordPropValue = 0x2C06,
  kWordBox = 0x2D00,
  kWordBoxType = 0x2E02,
  kWordPlex = 0x2F03,
  kWordBgnExtn = 0x3003,
  kWordEndExtn = 0x3103,
  kWordStrClass = 0x3401,
  kWordFormat = 0x3602,
  kWordMask = 0x3706,
  kWordEndMasks = 0x3800,
  kWordLibDirSize = 0x3902,
  kWordSrfName = 0x3A06,
  kWordLibSecur = 0x3B02,
};

// Allowed record lengths (header included): min to max, and when multiple is
// not 0, (length - 4) divisible by it. text is the rule as printed in the
// format error message.
struct LengthRule {
  // These bounds are total lengths in bytes with the 4-byte header included, so a header-only
  // record such as ENDEL has length 4.
  uint16_t min;
  uint16_t max;
  // 0 turns the divisibility test off. kXySpec uses 8: a 20-byte record has a 16-byte payload and
  // passes as two points, while a 16-byte record has a 12-byte payload and fails.
  uint16_t multiple;
  const char* text;
};

struct RecordSpec {
  int16_t word;
  const char* name;  // as printed in the format error message
  LengthRule rule;
};

// Sets min and max both to n and turns the divisibility test off. kLayerSpec's 6 is the 4-byte
// header plus one 16-bit value.
inline constexpr LengthRule Exactly(uint16_t n, const char* text) { return {n, n, 0, text}; }
// Allows any length from a bare header up to the largest value a 16-bit length field can hold.
inline constexpr LengthRule kAnyString = {4, 0xFFFF, 0, " (>=4)"};

inline constexpr RecordSpec kHeaderSpec = {kWordHeader, "Header", Exactly(6, " (6)")};

// Whether bytes start as a GDSII stream does: a HEADER record of 6 bytes.
inline bool StartsWithGdsiiHeader(const char* data, size_t size) {
  // Bytes 0-1 are the big-endian length 6 and bytes 2-3 are the word 0x0002, which is kWordHeader.
  // Only these four bytes are read, and the size test keeps shorter inputs from being indexed.
  return size >= 4 && data[0] == 0 && data[1] == 6 && data[2] == 0 && data[3] == 2;
}
inline constexpr RecordSpec kBgnLibSpec = {kWordBgnLib, "BgnLib", Exactly(28, " (28)")};
inline constexpr RecordSpec kLibNameSpec = {kWordLibName, "LibName", kAnyString};
inline constexpr RecordSpec kUnitsSpec = {kWordUnits, "Units", Exactly(20, " (20)")};
inline constexpr RecordSpec kEndLibSpec = {kWordEndLib, "EndLib", Exactly(4, " (4)")};
inline constexpr RecordSpec kBgnStrSpec = {kWordBgnStr, "BgnStr", Exactly(28, " (28)")};
inline constexpr RecordSpec kStrNameSpec = {kWordStrName, "StrName", kAnyString};
inline constexpr RecordSpec kEndStrSpec = {kWordEndStr, "EndStr", Exactly(4, " (4)")};
inline constexpr RecordSpec kBoundarySpec = {kWordBoundary, "Boundary", Exactly(4, " (4)")};
inline constexpr RecordSpec kPathSpec = {kWordPath, "Path", Exactly(4, " (4)")};
inline constexpr RecordSpec kSRefSpec = {kWordSRef, "SRef", Exactly(4, " (4)")};
inline constexpr RecordSpec kARefSpec = {kWordARef, "ARef", Exactly(4, " (4)")};
inline constexpr RecordSpec kTextSpec = {kWordText, "Text", Exactly(4, " (4)")};
inline constexpr RecordSpec kLayerSpec = {kWordLayer, "Layer", Exactly(6, " (6)")};
inline constexpr RecordSpec kDataTypeSpec = {kWordDataType, "DataType", Exactly(6, " (6)")};
inline constexpr RecordSpec kWidthSpec = {kWordWidth, "Width", Exactly(8, " (8)")};
// A minimum of 12 means at least one 8-byte point: a 4-byte header plus two 32-bit coordinates.
inline constexpr RecordSpec kXySpec = {
    kWordXy, "Xy", {12, 0xFFFF, 8, " ((len-4)%8==0) and record length > 4"}};
inline constexpr RecordSpec kEndElSpec = {kWordEndEl, "EndEl", Exactly(4, " (4)")};
inline constexpr RecordSpec kSNameSpec = {kWordSName, "SName", kAnyString};
inline constexpr RecordSpec kColRowSpec = {kWordColRow, "ColRow", Exactly(8, " (8)")};
inline constexpr RecordSpec kNodeSpec = {kWordNode, "Node", Exactly(4, " (4)")};
inline constexpr RecordSpec kTextTypeSpec = {kWordTextType, "TextType", Exactly(6, " (6)")};
inline constexpr RecordSpec kPresentationSpec = {kWordPresentation, "Presentation",
                                                 Exactly(6, " (6)")};
inline constexpr RecordSpec kStringSpec = {kWordString, "String", kAnyString};
inline constexpr RecordSpec kStransSpec = {kWordStrans, "StrAns", Exactly(6, " (6)")};
inline constexpr RecordSpec kMagSpec = {kWordMag, "Mag", Exactly(12, " (12)")};
inline constexpr RecordSpec kAngleSpec = {kWordAngle, "Angle", Exactly(12, " (12)")};
inline constexpr RecordSpec kRefLibsSpec = {kWordRefLibs, "RefLibs", kAnyString};
// Only an upper bound is added here; with multiple 0, any length from 4 to 180 passes.
inline constexpr RecordSpec kFontsSpec = {kWordFonts, "Fonts", {4, 180, 0, " (>=4 and <= 180)"}};
inline constexpr RecordSpec kPathTypeSpec = {kWordPathType, "PathType", Exactly(6, " (6)")};
inline constexpr RecordSpec kGenerationsSpec = {kWordGenerations, "Generations",
                                                Exactly(6, " (6)")};
inline constexpr RecordSpec kAttrTableSpec = {
    kWordAttrTable, "AttrTable", {4, 48, 0, " (>=4 and <= 48)"}};
inline constexpr RecordSpec kElFlagsSpec = {kWordElFlags, "ELFlags", Exactly(6, " (6)")};
inline constexpr RecordSpec kNodeTypeSpec = {kWordNodeType, "NodeType", Exactly(6, " (6)")};
inline constexpr RecordSpec kPropAttrSpec = {kWordPropAttr, "PropAttr", Exactly(6, " (6)")};
inline constexpr RecordSpec kPropValueSpec = {kWordPropValue, "PropValue", kAnyString};
inline constexpr RecordSpec kBoxSpec = {kWordBox, "Box", Exactly(4, " (4)")};
inline constexpr RecordSpec kBoxTypeSpec = {kWordBoxType, "BoxType", Exactly(6, " (6)")};
inline constexpr RecordSpec kPlexSpec = {kWordPlex, "Plex", Exactly(8, " (8)")};
inline constexpr RecordSpec kBgnExtnSpec = {kWordBgnExtn, "BgnExtn", Exactly(8, " (8)")};
inline constexpr RecordSpec kEndExtnSpec = {kWordEndExtn, "EndExtn", Exactly(8, " (8)")};
inline constexpr RecordSpec kStrClassSpec = {kWordStrClass, "StrClass", Exactly(6, " (6)")};
inline constexpr RecordSpec kFormatSpec = {kWordFormat, "Format", Exactly(6, " (6)")};
inline constexpr RecordSpec kMaskSpec = {kWordMask, "Mask", kAnyString};
inline constexpr RecordSpec kEndMasksSpec = {kWordEndMasks, "EndMasks", Exactly(4, " (4)")};
inline constexpr RecordSpec kLibDirSizeSpec = {kWordLibDirSize, "LibDirSize", Exactly(6, " (6)")};
inline constexpr RecordSpec kSrfNameSpec = {kWordSrfName, "SrfName", kAnyString};
// With multiple 0, only the bounds from 10 to 196 are checked, not the size of each entry.
inline constexpr RecordSpec kLibSecurSpec = {
    kWordLibSecur, "LibSecur", {10, 196, 0, " (>=10 and <=196)"}};

// The records that may follow a cut between elements or structures: a range
// boundary is accepted only when the next records are members (or ENDLIB).
// NODE, NODETYPE and BOXTYPE are deliberately absent.
extern const std::unordered_set<int16_t> kStructureRecordWords;

}  // namespace parser::gds

#endif  // ZORU_PARSER_GDS_RECORD_WORDS_H_

#ifndef ZORU_TESTS_TOOLS_SDV_PROGRAM_H_
#define ZORU_TESTS_TOOLS_SDV_PROGRAM_H_

#include <string>

namespace zoru2::test {

struct SdvRun {
  int status = -1;     // as the shell sees it: 255 for -1
  std::string output;  // standard output and error
  std::string error;   // text of the last ERROR line after its prefix, "" without one
};

// Runs the built zoru_sdv in `dir` with `args` (shell words written by the
// test, file names relative to dir), without ZORU_DEBUG.
SdvRun RunSdv(const std::string& dir, const std::string& args);

// The text after the prefix of the last ERROR line of `output`, up to the
// end of the output less its final line feed (an ERROR text may span
// several lines).
std::string LastErrorText(const std::string& output);

// A small two-cell GDSII file:
//   TOP:   1/0 box (0,0;100,100), 2/0 box (50,50;150,150),
//          7/7 box (200,0;210,10), CHILD placed at (1000,0)
//   CHILD: 1/0 box (0,0;10,10), 5/0 box (0,0;20,20)
// with TOP's 1/0 box moved right by `shift`, and without 7/7 unless
// `with_7_7`.
void WriteSdvFixture(const std::string& path, int shift = 0, bool with_7_7 = true);

// A GDSII file with two root cells, written in this order:
//   LEAF:  1/0 box (0,0;10,10)
//   PAD:   2/0 box (0,0;50,50), LEAF placed at (100,0)
//   SPARE: 3/0 box (0,0;5,5)
// PAD, the first root in file order, is read as the top cell.
void WriteSeveralRootsFixture(const std::string& path);

// The top cell's name of the GDSII file at path as our reader picks it,
// "<unreadable>" when the file cannot be read.
std::string GdsiiTopCell(const std::string& path);

// A GDSII library without any structure.
void WriteEmptyGdsii(const std::string& path);

// The canonical dump of the GDSII file at path without the layout header
// (cells, their layers and shapes, instances), "<unreadable>" when the file
// cannot be read.
std::string DumpGdsii(const std::string& path);

std::string ReadWholeFile(const std::string& path);

}  // namespace zoru2::test

#endif  // ZORU_TESTS_TOOLS_SDV_PROGRAM_H_

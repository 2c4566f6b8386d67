/*
 * Runs the built zoru_sdv for the end-to-end tests and makes and reads back the GDSII files they
 * use. RunSdv runs the program in a directory with standard error merged into the output and pulls
 * the last ERROR text out with LastErrorText. The fixture writers build a Layout in memory with
 * AddBox, B and At, call Update and write it with gdsii::Write; GdsiiTopCell and DumpGdsii read a
 * file back and return "<unreadable>" when the read gives null.
 */
#include <fstream>
#include <memory>
#include <sstream>

#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_write.h"
#include "model/layout.h"
#include "tests/model/layout_builders.h"
#include "tests/support/layout_dump.h"
#include "tests/support/test_env.h"
#include "tests/tools/sdv_program.h"

namespace zoru2::test {

SdvRun RunSdv(const std::string& dir, const std::string& args) {
  const std::string program = BinaryDir() + "/bin/zoru_sdv";
  CommandResult r =
      RunCommand("cd '" + dir + "' && env -u ZORU_DEBUG '" + program + "' " + args + " 2>&1");
  // The exit code is the one the shell reports, so a program status of -1 shows as 255.
  return {r.exit_code, r.output, LastErrorText(r.output)};
}

std::string LastErrorText(const std::string& output) {
  const std::string tag = "[ZORU_LOG][ERROR][";
  // rfind takes the last ERROR line; from "[ZORU_LOG][ERROR][x] No such file: a\n" the result is
  // "No such file: a", and any later lines stay in the text.
  const size_t at = output.rfind(tag);
  if (at == std::string::npos) return "";
  // Without "] " after the tag there is no text to return, so the result is "".
  const size_t end_of_prefix = output.find("] ", at + tag.size());
  if (end_of_prefix == std::string::npos) return "";
  std::string text = output.substr(end_of_prefix + 2);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void WriteSdvFixture(const std::string& path, int shift, bool with_7_7) {
  Layout layout;
  layout.SetDatabaseUnit(0.001);
  Cell* top = layout.GetOrCreateCell("TOP", true);
  Cell* child = layout.GetOrCreateCell("CHILD", true);
  // The shift moves both x edges of TOP's 1/0 box: shift 10 gives (10,0;110,100).
  AddBox(*top, Layer{1, 0}, B(shift, 0, 100 + shift, 100));
  AddBox(*top, Layer{2, 0}, B(50, 50, 150, 150));
  if (with_7_7) AddBox(*top, Layer{7, 7}, B(200, 0, 210, 10));
  AddBox(*child, Layer{1, 0}, B(0, 0, 10, 10));
  AddBox(*child, Layer{5, 0}, B(0, 0, 20, 20));
  top->InsertInstance(At(child, 1000, 0));
  layout.Update(8 | 4 | 1);
  gdsii::GdsiiWriteOption option;
  // ASSERT_TRUE returns only from this helper, so a caller setting up several files goes on after
  // a failed write.
  ASSERT_TRUE(gdsii::Write(&layout, path, option)) << path;
}

void WriteSeveralRootsFixture(const std::string& path) {
  Layout layout;
  layout.SetDatabaseUnit(0.001);
  Cell* leaf = layout.GetOrCreateCell("LEAF", true);
  Cell* pad = layout.GetOrCreateCell("PAD", true);
  Cell* spare = layout.GetOrCreateCell("SPARE", true);
  AddBox(*leaf, Layer{1, 0}, B(0, 0, 10, 10));
  AddBox(*pad, Layer{2, 0}, B(0, 0, 50, 50));
  AddBox(*spare, Layer{3, 0}, B(0, 0, 5, 5));
  pad->InsertInstance(At(leaf, 100, 0));
  layout.Update(8 | 4 | 1);
  gdsii::GdsiiWriteOption option;
  ASSERT_TRUE(gdsii::Write(&layout, path, option)) << path;
}

std::string GdsiiTopCell(const std::string& path) {
  gdsii::GdsiiReadOption option;
  std::unique_ptr<Layout> layout(gdsii::Read(path, option));
  if (layout == nullptr) return "<unreadable>";
  // A readable file without a top cell gives "", which differs from "<unreadable>".
  return layout->TopCell() != nullptr ? layout->TopCell()->GetName() : "";
}

void WriteEmptyGdsii(const std::string& path) {
  Layout layout;
  layout.SetDatabaseUnit(0.001);
  gdsii::GdsiiWriteOption option;
  // No cell is created, so the library holds no structure.
  ASSERT_TRUE(gdsii::Write(&layout, path, option)) << path;
}

std::string DumpGdsii(const std::string& path) {
  gdsii::GdsiiReadOption option;
  std::unique_ptr<Layout> layout(gdsii::Read(path, option));
  if (layout == nullptr) return "<unreadable>";
  DumpOptions dump;
  // The layout header is left out so dumps of different files compare on their cells alone.
  dump.layout_header = false;
  return DumpLayout(*layout, dump);
}

std::string ReadWholeFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zoru2::test

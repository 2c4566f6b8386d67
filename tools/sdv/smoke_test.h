#ifndef ZORU_TOOLS_SDV_SMOKE_TEST_H_
#define ZORU_TOOLS_SDV_SMOKE_TEST_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/boolean_type.h"
#include "model/layer.h"

namespace zoru2 {
class Layout;
}  // namespace zoru2

namespace sdv {

// The usage lines shown with the argument errors: every command with its
// arguments (no line feed after the last line).
extern const std::string kUsageText;

// Thrown by a failing command after its ERROR line: the run ends with
// `status`. Deliberately not a std::exception, so that only real exceptions
// get the generic message of main.
struct CommandExit {
  int status = -1;
};

// Writes the ERROR line `text` and ends the run with status -1.
[[noreturn]] void Fail(const std::string& text);

// Ends the run with "No such file: <path>", "<path> is a directory" or why
// the path cannot be read, before any reader opens it.
void CheckInputPath(const std::string& path);

// The layout of a GDSII file read with the program's fixed options; ends
// the run with "No such file: <path>" or "<path> is a directory" before any
// read, and with "Load data from <path> failed!" when the read fails.
std::unique_ptr<zoru2::Layout> LoadGdsii(const std::string& path);
// Writes the layout with the program's fixed options; false on failure (the
// writer has logged why).
bool WriteGdsii(zoru2::Layout& layout, const std::string& path);

// Flattens the top cell and leaves it alone in the layout: every other cell
// (its former children and any cell outside its hierarchy) is deleted, so a
// file written afterwards holds the flattened cell as its only top cell. A
// WARNING counts the cells outside the top cell's hierarchy that were
// dropped. When the flattening fails the layout keeps all its cells.
void FlattenTopCellAlone(zoru2::Layout& layout);

// The name of the layout's top cell, "" without one.
std::string TopCellName(const zoru2::Layout& layout);

// The layer of a layer text "L/D", or the layers of a ","-separated list of
// them; anything else ends the run with an ERROR naming the text.
zoru2::Layer LayerOf(const std::string& text);
std::vector<zoru2::Layer> LayersOf(const std::string& list);

// Ends the run with "Layer L/D is not in the layout." for the first listed
// layer that no cell of the layout holds.
void RequireLayers(const zoru2::Layout& layout, const std::vector<zoru2::Layer>& layers);

// "L/D" of a layer.
std::string LayerName(const zoru2::Layer& layer);

// Moves `from` onto `to` in every cell. A move replaces what `to` held, so
// when some cell holds shapes on `to` a WARNING names both layers first.
// Ends the run with an ERROR when the move fails.
void MoveLayerWarned(zoru2::Layout& layout, const zoru2::Layer& from, const zoru2::Layer& to,
                     const std::string& failure);

// The driver: one per run. Argument 1 names the command, the following
// arguments belong to it. Commands either return (status 0) or end the run
// through CommandExit after their ERROR line; nothing is written by a
// command that fails.
class SmokeTest {
 public:
  SmokeTest(int argc, const char* const* argv);

  // Runs the command named by argument 1; 0 when it returned. An unknown
  // name ends the run with "Unknown command: <name>" and the usage text, a
  // known one without arguments with the usage text.
  int Run();

  // Positional commands: "import" (output path at 3, input at 5) and "diff"
  // (inputs at 3 and 4, result file at 5); the arguments between are
  // placeholders that are not read.
  void ImportCommand();
  void DiffCommand();
  // Flag commands: "compare" (-i a b, -o out, -layer list) and "clone" (-i,
  // -o, -layer, -des_layer, -des, -no-binning).
  void CompareCommand();
  void CloneCommand();
  // The "layout" pipeline: groups opened by tokens containing "--". Every
  // group must name a step and only the last may export; both are checked
  // before the input is read.
  void LayoutCommand();

  // Pipeline steps on the layout, given the options of their group.
  void MoveLayerCommand(zoru2::Layout& layout, const std::vector<std::string>& options) const;
  void MoveLayersCommand(zoru2::Layout& layout, const std::vector<std::string>& options) const;
  void DoBooleanCommand(zoru2::Layout& layout, const std::vector<std::string>& options) const;
  void DoBooleansCommand(zoru2::Layout& layout, const std::vector<std::string>& options) const;

 private:
  // The arguments from position `first` on.
  std::vector<std::string> ArgumentsFrom(int first) const;
  // Argument `position`, ending the run with `missing` when the command line
  // is shorter.
  std::string Positional(int position, const std::string& missing) const;
  // The boolean of an operation name, in any case; any other name, the
  // empty one included, ends the run with an ERROR listing the valid names.
  zoru2::BooleanType BooleanTypeOf(const std::string& name) const;

  std::unordered_map<std::string, std::function<void()>> commands_;
  int argc_ = 0;
  std::map<std::string, int32_t> boolean_types_;
  const char* const* argv_ = nullptr;
};

}  // namespace sdv

#endif  // ZORU_TOOLS_SDV_SMOKE_TEST_H_

// End-to-end runs of zoru_sdv on a small two-cell fixture: exit status, the
// ERROR text after the log prefix and the files written, as tables of cases
// for the argument handling, the layer texts, the flag scan, the commands
// and the layout pipeline's group and key matching. Whatever the program
// cannot do (an unknown command, step, operation, cell or layer, a text
// that is no layer, an export it would not write) ends with status 255 and
// an ERROR naming it, and nothing is written.
#include "tests/tools/sdv_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "model/layer.h"
#include "tests/support/test_env.h"

namespace zoru2::test {
namespace {

namespace fs = std::filesystem;

const std::string kNotEnough = "There are not enough parameter options! \n";

// The usage text as the program prints it after a command line without a
// command.
std::string Usage() {
  const std::string text = RunSdv(".", "").error;
  return text.rfind(kNotEnough, 0) == 0 ? text.substr(kNotEnough.size())
                                        : "<no usage: " + text + ">";
}

std::string NotALayer(const std::string& text) {
  return "Not a layer: \"" + text + "\" (a layer is written L/D, e.g. 1/0).";
}

// The fixture's TOP cell as the dump shows it, before any step.
const std::string kTop =
    "cell TOP\n"
    "  layer 1/0\n"
    "    box (0,0;100,100)\n"
    "  layer 2/0\n"
    "    box (50,50;150,150)\n"
    "  layer 7/7\n"
    "    box (200,0;210,10)\n"
    "  instance CHILD (1000,0)\n";

// The "cell <name>" block of a dump, "" when absent.
std::string CellBlock(const std::string& dump, const std::string& name) {
  const size_t at = dump.find("cell " + name + "\n");
  if (at == std::string::npos) return "";
  const size_t end = dump.find("\ncell ", at);
  return dump.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// A directory with the fixture as in.gds, in_shifted.gds (TOP's box on 1/0
// moved right by 10) and in_no7.gds (without 7/7), and a directory "sub"
// that no file can replace.
class SdvProgram : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("sdv_program");
    WriteSdvFixture(dir_ + "/in.gds");
    WriteSdvFixture(dir_ + "/in_shifted.gds", 10);
    WriteSdvFixture(dir_ + "/in_no7.gds", 0, false);
    WriteEmptyGdsii(dir_ + "/empty.gds");
    fs::create_directory(dir_ + "/sub");
  }
  void TearDown() override {
    EXPECT_TRUE(LeftoverTemporaries(dir_).empty());
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string Out() const { return dir_ + "/out.gds"; }

  std::string dir_;
};

struct ErrorCase {
  const char* name;
  std::string args;
  std::string error;
};

// Every failure ends with status -1 (255), its ERROR text last, and writes
// no output file.
void RunErrorCases(const std::string& dir, const std::string& out, const ErrorCase* begin,
                   const ErrorCase* end) {
  for (const ErrorCase* c = begin; c != end; ++c) {
    SdvRun r = RunSdv(dir, c->args);
    EXPECT_EQ(r.status, 255) << c->name << "\n" << r.output;
    EXPECT_EQ(r.error, c->error) << c->name << "\n" << r.output;
    EXPECT_FALSE(std::filesystem::exists(out)) << c->name;
    std::filesystem::remove(out);
  }
}

// The usage text names every command with its arguments and explains the
// placeholders of the positional commands.
TEST_F(SdvProgram, UsageListsTheCommandsThatExist) {
  const std::string usage = Usage();
  for (const char* line :
       {"\timport x <output.gds> y <input.gds>\n", "x and y are placeholders, any word, not read",
        "\tclone -i <input.gds> -o <output.gds> -layer <L/D,...>",
        "\tcompare -i <a.gds> <b.gds> -o <output.gds>", "\tdiff x <a.gds> <b.gds> <result>\n",
        "x is a placeholder", "\tlayout --input -i <input.gds>", "--flattencell [-topcell <cell>]",
        "--dobooleans -operation <and|or|sub|xor>"}) {
    EXPECT_NE(usage.find(line), std::string::npos) << line << "\n" << usage;
  }
  EXPECT_EQ(usage.find("converttxt"), std::string::npos) << usage;
}

TEST_F(SdvProgram, CommandFailuresEndWithTheirMessageAndWriteNothing) {
  const std::string usage = Usage();
  const ErrorCase cases[] = {
      {"no_argument", "", kNotEnough + usage},
      {"command_only", "layout", kNotEnough + usage},
      {"unknown_command_alone", "frobnicate", "Unknown command: frobnicate\n" + usage},
      {"converttxt_is_no_command", "converttxt -i in.gds", "Unknown command: converttxt\n" + usage},
      {"names_are_case_sensitive", "IMPORT x out.gds y in.gds",
       "Unknown command: IMPORT\n" + usage},
      {"import_without_input", "import x out.gds y",
       "There must be an output file and an input file!"},
      {"import_of_missing_file", "import x out.gds y absent.gds", "No such file: absent.gds"},
      {"import_of_directory", "import x out.gds y sub", "sub is a directory"},
      {"import_into_directory", "import x sub y in.gds", "Export data from sub failed!"},
      {"diff_without_result", "diff x in.gds in.gds",
       "There must be two input files and a result file!"},
      {"diff_of_missing_file", "diff x in.gds absent.gds out.gds", "No such file: absent.gds"},
      {"diff_into_directory", "diff x in.gds in.gds sub", "Write the result to sub failed!"},
      {"compare_without_output", "compare -i in.gds in.gds",
       "There must be two input files and an output file!"},
      {"compare_output_looks_like_flag", "compare -o -i in.gds in.gds",
       "There must be two input files and an output file!"},
      {"compare_one_input_at_end", "compare -o out.gds -i in.gds",
       "There must be two input files and an output file!"},
      {"compare_of_missing_file", "compare -i absent.gds in.gds -o out.gds",
       "No such file: absent.gds"},
      {"compare_layer_text", "compare -i in.gds in.gds -o out.gds -layer 1/0,1-0",
       NotALayer("1-0")},
      {"clone_without_output", "clone -i in.gds -layer 1/0",
       "There must be an input file, des file and an output file!"},
      {"clone_input_flag_at_end", "clone -o out.gds -layer 1/0 -i",
       "There must be an input file, des file and an output file!"},
      {"clone_of_missing_file", "clone -i absent.gds -o out.gds -layer 1/0",
       "No such file: absent.gds"},
      {"clone_without_layers", "clone -i in.gds -o out.gds", "There must be input layers!"},
      {"clone_reads_before_layer_check", "clone -i absent.gds -o out.gds",
       "No such file: absent.gds"},
      {"clone_layer_text", "clone -i in.gds -o out.gds -layer abc", NotALayer("abc")},
      {"clone_layer_the_file_lacks", "clone -i in.gds -o out.gds -layer 1/0,999/0",
       "Layer 999/0 is not in the layout."},
      {"clone_destination_text", "clone -i in.gds -o out.gds -layer 1/0 -des_layer 5/x",
       NotALayer("5/x")},
      {"clone_destination_beyond_32_bits",
       "clone -i in.gds -o out.gds -layer 1/0 -des_layer 99999999999/70000",
       NotALayer("99999999999/70000")},
      {"clone_list_of_separators", "clone -i in.gds -o out.gds -layer ,,",
       "There must be input layers!"},
      {"clone_onto_existing_layer", "clone -i in.gds -o out.gds -layer 1/0 -des_layer 7/7",
       "operation CloneLayers failed!"},
      {"clone_into_directory", "clone -i in.gds -o sub -layer 1/0", "Export data to sub failed!"},
  };
  RunErrorCases(dir_, Out(), std::begin(cases), std::end(cases));
}

// A target layer GDSII cannot number fails the export instead of landing on
// the layer its low 16 bits name; the file already there stays as it was.
TEST_F(SdvProgram, CloneOntoLayerGdsiiCannotHoldKeepsTheOldFile) {
  const std::string old_bytes = "an older file";
  for (const char* target : {"70000/0", "1/99999"}) {
    SCOPED_TRACE(target);
    std::ofstream(Out(), std::ios::binary | std::ios::trunc) << old_bytes;
    SdvRun r =
        RunSdv(dir_, std::string("clone -i in.gds -o out.gds -layer 1/0 -des_layer ") + target);
    EXPECT_EQ(r.status, 255) << r.output;
    EXPECT_NE(r.output.find("does not fit the 16-bit layer and data type numbers of GDSII"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(ReadWholeFile(Out()), old_bytes);
  }
  fs::remove(Out());
}

TEST_F(SdvProgram, PipelineFailuresEndWithTheirMessageAndWriteNothing) {
  const ErrorCase cases[] = {
      {"pipeline_without_input_group", "layout --load -i absent.gds",
       "The layout command begins with --input -i <input.gds>, not --load."},
      {"pipeline_without_any_group", "layout -i in.gds",
       "The layout command begins with --input -i <input.gds>, not -i."},
      {"pipeline_without_path", "layout --input --exportdata -o out.gds",
       "There must be an input file!"},
      {"pipeline_path_key_at_end", "layout --input -i", "There must be an input file!"},
      {"pipeline_missing_file", "layout --input -i absent.gds", "No such file: absent.gds"},
      {"movelayer_target_key_at_end",
       "layout --input -i in.gds --movelayer -from 1/0 -to --exportdata -o out.gds",
       "There must be an source layer and an target layer!"},
      {"movelayer_list_without_layer",
       "layout --input -i in.gds --movelayer -from , -to 5/0 --exportdata -o out.gds",
       "There must be an source layer and an target layer!"},
      {"movelayer_missing_source",
       "layout --input -i in.gds --movelayer -from 8/8 -to 9/0 --exportdata -o out.gds",
       "Layer 8/8 is not in the layout."},
      {"movelayer_target_text",
       "layout --input -i in.gds --movelayer -from 1/0 -to 9 --exportdata -o out.gds",
       NotALayer("9")},
      {"movelayers_missing_layer_onto_itself",
       "layout --input -i in.gds --movelayers -layer 1/0,8/8 --exportdata -o out.gds",
       "Layer 8/8 is not in the layout."},
      {"movelayers_offset_text",
       "layout --input -i in.gds --movelayers -layer 1/0 -offset 1O --exportdata -o out.gds",
       "Not a number: \"1O\" (the -offset of --movelayers)."},
      {"failed_step_after_good_one",
       "layout --input -i in.gds --movelayer -from 1/0 -to 9/0 --movelayer -from 1/0 -to 9/0 "
       "--exportdata -o out.gds",
       "Layer 1/0 is not in the layout."},
      {"layerbinning_without_output",
       "layout --input -i in.gds --layerbinning -in 1/0 --exportdata -o out.gds",
       "There must be an input layer and an output layer!"},
      {"layerbinning_list_without_layer",
       "layout --input -i in.gds --layerbinning -in , -out 3/0 --exportdata -o out.gds",
       "There must be an input layer and an output layer!"},
      {"layerbinning_missing_layer",
       "layout --input -i in.gds --layerbinning -in 8/8 -out 9/0 --exportdata -o out.gds",
       "Layer 8/8 is not in the layout."},
      {"layermerge_of_empty_layout",
       "layout --input -i empty.gds --layermerge -inlayers 1/0,2/0 -outlayer 3/0 "
       "--exportdata -o out.gds",
       "Layer 1/0 is not in the layout."},
      {"layermerge_output_text",
       "layout --input -i in.gds --layermerge -inlayers 1/0,2/0 -outlayer 3 "
       "--exportdata -o out.gds",
       NotALayer("3")},
      {"doboolean_unknown_operation",
       "layout --input -i in.gds --doboolean -operation nand -layer_a 1/0 -layer_b 2/0 "
       "-outlayer 3/0 --exportdata -o out.gds",
       "Unknown operation: nand; the operations are and, or, sub, xor."},
      {"doboolean_without_operation",
       "layout --input -i in.gds --doboolean -layer_a 1/0 -layer_b 2/0 -outlayer 3/0 "
       "--exportdata -o out.gds",
       "No operation given; the operations are and, or, sub, xor."},
      {"doboolean_layer_the_file_lacks",
       "layout --input -i in.gds --doboolean -operation and -layer_a 999/0 -layer_b 2/0 "
       "-outlayer 3/0 --exportdata -o out.gds",
       "Layer 999/0 is not in the layout."},
      {"doboolean_layer_text",
       "layout --input -i in.gds --doboolean -operation and -layer_a 1/0 -layer_b 2/0/0 "
       "-outlayer 3/0 --exportdata -o out.gds",
       NotALayer("2/0/0")},
      {"dobooleans_unknown_operation",
       "layout --input -i in.gds --dobooleans -operation xnor -inlayers 1/0,2/0 -outlayer 3/0 "
       "--exportdata -o out.gds",
       "Unknown operation: xnor; the operations are and, or, sub, xor."},
      {"dobooleans_of_empty_layout",
       "layout --input -i empty.gds --dobooleans -operation xor -inlayers 1/0,2/0 -outlayer 3/0",
       "Layer 1/0 is not in the layout."},
      {"layermerge_without_output",
       "layout --input -i in.gds --layermerge -inlayers 1/0,2/0 --exportdata -o out.gds",
       "There must be input layers and an output layer!"},
      {"doboolean_without_second_layer",
       "layout --input -i in.gds --doboolean -operation and -layer_a 1/0 -outlayer 3/0 "
       "--exportdata -o out.gds",
       "There must be input layers and an output layer!"},
      {"dobooleans_without_inputs",
       "layout --input -i in.gds --dobooleans -operation and -outlayer 3/0 "
       "--exportdata -o out.gds",
       "There must be input layers and an output layer!"},
      {"dobooleans_is_not_doboolean",
       "layout --input -i in.gds --dobooleans -operation and -layer_a 1/0 -layer_b 2/0 "
       "-outlayer 3/0 --exportdata -o out.gds",
       "There must be input layers and an output layer!"},
      {"export_into_directory", "layout --input -i in.gds --exportdata -o sub",
       "Export data to sub failed!"},
      // Refused before the input is read: the file named is not there.
      {"export_before_a_step",
       "layout --input -i absent.gds --exportdata -o out.gds --doboolean -operation and "
       "-layer_a 1/0 -layer_b 2/0 -outlayer 3/0",
       "Step --exportdata must be the last step: --doboolean follows it."},
      {"export_without_path", "layout --input -i absent.gds --exportdata",
       "Step --exportdata needs -o <output.gds>."},
      {"later_export_without_path",
       "layout --input -i absent.gds --exportdata -o out.gds --exportdata",
       "Step --exportdata must be the last step: --exportdata follows it."},
      {"unknown_step", "layout --input -i absent.gds --frobnicate --exportdata -o out.gds",
       "Unknown step: --frobnicate"},
      {"step_names_are_exact",
       "layout --input -i absent.gds --MoveLayer -from 1/0 -to 9/0 --exportdata -o out.gds",
       "Unknown step: --MoveLayer"},
      {"step_name_with_a_tail",
       "layout --input -i absent.gds --movelayer2 -from 1/0 -to 9/0 --exportdata -o out.gds",
       "Unknown step: --movelayer2"},
      {"doboolean_names_are_exact",
       "layout --input -i absent.gds --doboolean2 -operation and -layer_a 1/0 -layer_b 2/0 "
       "-outlayer 3/0 --exportdata -o out.gds",
       "Unknown step: --doboolean2"},
      {"doresize_is_refused",
       "layout --input -i absent.gds --doresize -in 1/0 -out 9/0 -size 10 --exportdata -o out.gds",
       "Step --doresize is not supported: the layout command has no sizing step."},
      {"flattencell_of_unknown_top",
       "layout --input -i in.gds --flattencell -topcell NOPE --exportdata -o out.gds",
       "Cell NOPE is not in the layout."},
  };
  RunErrorCases(dir_, Out(), std::begin(cases), std::end(cases));
}

struct OutputCase {
  const char* name;
  std::string args;
  std::string top;  // the TOP block of out.gds; "" when nothing may be written
};

void RunOutputCases(const std::string& dir, const std::string& out, const OutputCase* begin,
                    const OutputCase* end) {
  for (const OutputCase* c = begin; c != end; ++c) {
    fs::remove(out);
    SdvRun r = RunSdv(dir, c->args);
    EXPECT_EQ(r.status, 0) << c->name << "\n" << r.output;
    EXPECT_EQ(r.error, "") << c->name;
    if (c->top.empty()) {
      EXPECT_FALSE(fs::exists(out)) << c->name;
    } else {
      EXPECT_EQ(CellBlock(DumpGdsii(out), "TOP"), c->top) << c->name << "\n" << r.output;
    }
  }
}

using LayerLines = std::vector<std::pair<Layer, std::string>>;

// A TOP block as the dump writes it: the layers sorted, each with its shape
// lines, then the fixture's instance when `placed`.
std::string TopBlock(LayerLines layers, bool placed) {
  std::sort(layers.begin(), layers.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string block = "cell TOP\n";
  for (const auto& [layer, lines] : layers)
    block += "  layer " + std::to_string(layer.layer) + "/" + std::to_string(layer.datatype) +
             "\n" + lines;
  return placed ? block + "  instance CHILD (1000,0)\n" : block;
}

// The fixture's TOP flattened (as "clone" and "flattencell" leave it) with
// `extra` layers added.
std::string FlatTop(LayerLines extra = {}) {
  extra.push_back({Layer{1, 0}, "    box (0,0;100,100)\n    box (1000,0;1010,10)\n"});
  extra.push_back({Layer{2, 0}, "    box (50,50;150,150)\n"});
  extra.push_back({Layer{5, 0}, "    box (1000,0;1020,20)\n"});
  extra.push_back({Layer{7, 7}, "    box (200,0;210,10)\n"});
  return TopBlock(std::move(extra), false);
}

// The fixture's TOP as read with one more layer.
std::string TopWith(const Layer& layer, const std::string& lines) {
  return TopBlock({{Layer{1, 0}, "    box (0,0;100,100)\n"},
                   {Layer{2, 0}, "    box (50,50;150,150)\n"},
                   {Layer{7, 7}, "    box (200,0;210,10)\n"},
                   {layer, lines}},
                  true);
}

// The boxes of 1/0 after flattening, and those of 1/0 and 2/0.
const std::string kOne = "    box (0,0;100,100)\n    box (1000,0;1010,10)\n";
const std::string kBoth = kOne + "    box (50,50;150,150)\n";

// Layer texts: one layer is the first piece and the last piece of its "/"
// split (strtol rules, 32 bits); a list splits at ",". Seen through the
// destination and the list of "clone", which flattens TOP and copies the
// listed layers into the destination.
TEST_F(SdvProgram, LayerTextsOfClone) {
  const std::string clone = "clone -i in.gds -o out.gds -layer 1/0 -des_layer ";
  const OutputCase cases[] = {
      {"default_destination", "clone -i in.gds -o out.gds -layer 1/0", FlatTop({{{500, 0}, kOne}})},
      {"empty_destination", clone + "''", FlatTop({{{500, 0}, kOne}})},
      {"layer_and_data_type", clone + "8/3", FlatTop({{{8, 3}, kOne}})},
      {"largest_numbers", clone + "4294967295/4294967295",
       FlatTop({{{4294967295u, 4294967295u}, kOne}})},
      {"list_with_trailing_comma", "clone -i in.gds -o out.gds -layer 1/0,",
       FlatTop({{{500, 0}, kOne}})},
      {"list_with_empty_items", "clone -i in.gds -o out.gds -layer ,,1/0,,2/0",
       FlatTop({{{500, 0}, kBoth}})},
  };
  RunOutputCases(dir_, Out(), std::begin(cases), std::end(cases));
}

// Anything but two plain decimal numbers within 32 bits joined by "/" is no
// layer: it is refused, naming the text, before anything is read.
TEST_F(SdvProgram, LayerTextsThatAreNotLayersAreRefused) {
  std::vector<ErrorCase> cases;
  for (const char* text : {"8", "12/", "1/2/3", "a/b", " 20/3", "-1/0", "4294967296/0"}) {
    cases.push_back(
        {text, "clone -i absent.gds -o out.gds -layer 1/0 -des_layer '" + std::string(text) + "'",
         NotALayer(text)});
  }
  RunErrorCases(dir_, Out(), cases.data(), cases.data() + cases.size());
}

// The flag scan of "clone": any order, the last of a repeated flag, values
// taken unchanged even when they look like flags, "-des" with its unused
// value and "-no-binning" without one.
TEST_F(SdvProgram, CloneFlagScan) {
  const OutputCase cases[] = {
      {"any_order", "clone -o out.gds -layer 1/0 -i in.gds", FlatTop({{{500, 0}, kOne}})},
      {"last_of_twice", "clone -i in.gds -layer 2/0 -o out.gds -layer 1/0",
       FlatTop({{{500, 0}, kOne}})},
      {"value_looks_like_flag", "clone -des -i -i in.gds -o out.gds -layer 1/0",
       FlatTop({{{500, 0}, kOne}})},
      {"des_takes_a_value", "clone -des -layer -i in.gds -o out.gds -no-binning -layer 1/0",
       FlatTop({{{500, 0}, kOne}})},
  };
  RunOutputCases(dir_, Out(), std::begin(cases), std::end(cases));
}

// "import" copies its input (argument 5) to its output (argument 3),
// whatever arguments 2 and 4 say, replacing an existing file.
TEST_F(SdvProgram, ImportCopiesTheLayout) {
  { std::ofstream(Out()) << "old"; }
  SdvRun r = RunSdv(dir_, "import -o out.gds -i in.gds");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(DumpGdsii(Out()), DumpGdsii(dir_ + "/in.gds"));
}

// "--movelayer" takes the first layer of its list; "--movelayers" adds its
// offset to each listed layer in turn (32-bit wrap), so moves can chain.
TEST_F(SdvProgram, PipelineLayerMoves) {
  const std::string child_moved =
      "cell TOP\n  layer 2/0\n    box (50,50;150,150)\n  layer 5/0\n    box (0,0;100,100)\n"
      "  layer 7/7\n    box (200,0;210,10)\n  instance CHILD (1000,0)\n";
  const OutputCase cases[] = {
      {"movelayer_uses_first_layer",
       "layout --input -i in.gds --movelayer -from 1/0,2/0 -to 5/0 --exportdata -o out.gds",
       child_moved},
      {"movelayers_offset",
       "layout --input -i in.gds --movelayers -layer 1/0,2/0 -offset 10 --exportdata -o out.gds",
       "cell TOP\n  layer 7/7\n    box (200,0;210,10)\n  layer 11/0\n    box (0,0;100,100)\n"
       "  layer 12/0\n    box (50,50;150,150)\n  instance CHILD (1000,0)\n"},
      {"movelayers_chain",
       "layout --input -i in.gds --movelayers -layer 1/0,2/0 -offset 1 --exportdata -o out.gds",
       "cell TOP\n  layer 3/0\n    box (0,0;100,100)\n  layer 7/7\n    box (200,0;210,10)\n"
       "  instance CHILD (1000,0)\n"},
      {"two_groups_in_order",
       "layout --input -i in.gds --movelayers -layer 1/0 -offset 1 --movelayers -layer 2/0 "
       "-offset 1 --exportdata -o out.gds",
       "cell TOP\n  layer 3/0\n    box (0,0;100,100)\n  layer 7/7\n    box (200,0;210,10)\n"
       "  instance CHILD (1000,0)\n"},
      {"movelayers_offset_truncated_to_32_bits",
       "layout --input -i in.gds --movelayers -layer 1/0 -offset 4294967306 "
       "--exportdata -o out.gds",
       "cell TOP\n  layer 2/0\n    box (50,50;150,150)\n  layer 7/7\n    box (200,0;210,10)\n"
       "  layer 11/0\n    box (0,0;100,100)\n  instance CHILD (1000,0)\n"},
      {"movelayers_negative_offset_wraps",
       "layout --input -i in.gds --movelayers -layer 1/0 -offset -1 --exportdata -o out.gds",
       "cell TOP\n  layer 0/0\n    box (0,0;100,100)\n  layer 2/0\n    box (50,50;150,150)\n"
       "  layer 7/7\n    box (200,0;210,10)\n  instance CHILD (1000,0)\n"},
      {"largest_layer_number_wraps",
       "layout --input -i in.gds --movelayer -from 1/0 -to 4294967295/0 --movelayers "
       "-layer 4294967295/0 -offset 10 --exportdata -o out.gds",
       "cell TOP\n  layer 2/0\n    box (50,50;150,150)\n  layer 7/7\n    box (200,0;210,10)\n"
       "  layer 9/0\n    box (0,0;100,100)\n  instance CHILD (1000,0)\n"},
      {"movelayers_without_layer",
       "layout --input -i in.gds --movelayers -offset 5 --exportdata -o out.gds", kTop},
      {"movelayers_onto_itself",
       "layout --input -i in.gds --movelayers -layer 1/0 --exportdata -o out.gds", kTop},
  };
  RunOutputCases(dir_, Out(), std::begin(cases), std::end(cases));
}

// A move replaces what its target held (the result stays so): a WARNING
// names both layers exactly when some cell holds shapes on the target.
// "compare" without -layer compares nothing and says so.
TEST_F(SdvProgram, MovesOntoShapesAndCompareWithoutLayersAreNamed) {
  const std::string onto_5 = "Moving layer 1/0 onto layer 5/0 replaces the shapes layer 5/0 held.";
  const struct {
    const char* name;
    std::string args;
    std::vector<std::string> warnings;  // every WARNING of the run, in order
    std::string child;                  // CHILD's block of out.gds; "" not checked
  } cases[] = {
      // CHILD holds 5/0 (TOP does not): its own box there is replaced.
      {"movelayer_onto_shapes",
       "layout --input -i in.gds --movelayer -from 1/0 -to 5/0 --exportdata -o out.gds",
       {onto_5},
       "cell CHILD\n  layer 5/0\n    box (0,0;10,10)\n"},
      {"movelayer_onto_empty_layer",
       "layout --input -i in.gds --movelayer -from 1/0 -to 9/0 --exportdata -o out.gds",
       {},
       "cell CHILD\n  layer 5/0\n    box (0,0;20,20)\n  layer 9/0\n    box (0,0;10,10)\n"},
      // 1/0 lands on 5/0 first, dropping 5/0's shapes, then moves on to 9/0,
      // which was empty.
      {"movelayers_chain_onto_shapes",
       "layout --input -i in.gds --movelayers -layer 1/0,5/0 -offset 4 --exportdata -o out.gds",
       {onto_5},
       "cell CHILD\n  layer 9/0\n    box (0,0;10,10)\n"},
      // TOP holds 2/0.
      {"movelayers_onto_shapes_in_top",
       "layout --input -i in.gds --movelayers -layer 1/0 -offset 1 --exportdata -o out.gds",
       {"Moving layer 1/0 onto layer 2/0 replaces the shapes layer 2/0 held."},
       ""},
      {"movelayers_onto_itself",
       "layout --input -i in.gds --movelayers -layer 1/0 --exportdata -o out.gds",
       {},
       ""},
      {"compare_without_layer",
       "compare -i in.gds in_shifted.gds -o out.gds",
       {"compare was given no layer (-layer): it compared no layer, so out.gds is empty "
        "whatever the files hold."},
       ""},
      {"compare_with_layer", "compare -i in.gds in_shifted.gds -o out.gds -layer 1/0", {}, ""},
  };
  for (const auto& c : cases) {
    fs::remove(Out());
    SdvRun r = RunSdv(dir_, c.args);
    ASSERT_EQ(r.status, 0) << c.name << "\n" << r.output;
    std::vector<std::string> warnings;
    for (size_t at = r.output.find("[WARNING]"); at != std::string::npos;
         at = r.output.find("[WARNING]", at + 1)) {
      const size_t text = r.output.find("] ", r.output.find('[', at + 1)) + 2;
      warnings.push_back(r.output.substr(text, r.output.find('\n', text) - text));
    }
    EXPECT_EQ(warnings, c.warnings) << c.name << "\n" << r.output;
    if (!c.child.empty()) EXPECT_EQ(CellBlock(DumpGdsii(Out()), "CHILD"), c.child) << c.name;
  }
  // Without layers the result holds nothing: no shape of any cell.
  RunSdv(dir_, "compare -i in.gds in_shifted.gds -o out.gds");
  EXPECT_EQ(DumpGdsii(Out()).find("    "), std::string::npos) << DumpGdsii(Out());
}

// The pipeline's groups: opening, substring keys, exact step names,
// "doresize", flattening and the export from the last group only.
TEST_F(SdvProgram, PipelineGroupsAndKeys) {
  const std::string flat = FlatTop();
  const OutputCase cases[] = {
      {"input_only_writes_nothing", "layout --input -i in.gds", ""},
      {"substring_keys", "layout --input -input in.gds --exportdata -output out.gds", kTop},
      {"outlayer_is_o", "layout --input -i in.gds --exportdata -outlayer out.gds", kTop},
      {"offset_is_o", "layout --input -i in.gds --exportdata -offset out.gds", kTop},
      {"dash_number_opens_no_group", "layout --input -i in.gds -5 --exportdata -o out.gds", kTop},
      {"flattencell", "layout --input -i in.gds --flattencell --exportdata -o out.gds", flat},
      {"flattencell_within_name",
       "layout --input -i in.gds x--flattencell-now --exportdata -o out.gds", flat},
      {"input_group_runs_steps_too",
       "layout --input--flattencell -i in.gds --exportdata -o out.gds", flat},
  };
  RunOutputCases(dir_, Out(), std::begin(cases), std::end(cases));
}

// A file with several root cells names the one every command works on, and
// "compare" and "diff" say which cells they compare.
TEST_F(SdvProgram, SeveralRootCellsAreNamed) {
  WriteSeveralRootsFixture(dir_ + "/roots.gds");
  const std::string warning = "roots.gds has 2 root cells; cell PAD is taken as the top cell.";
  const std::string comparing = "Comparing cell PAD of roots.gds with cell TOP of in.gds.";
  const struct {
    const char* name;
    std::string args;
    std::vector<std::string> lines;
  } cases[] = {
      {"diff", "diff x roots.gds in.gds diff.txt", {"[WARNING]", warning, comparing}},
      {"compare",
       "compare -i roots.gds in.gds -o out.gds -layer 2/0",
       {"[WARNING]", warning, comparing}},
  };
  for (const auto& c : cases) {
    SdvRun r = RunSdv(dir_, c.args);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.output;
    for (const std::string& line : c.lines)
      EXPECT_NE(r.output.find(line), std::string::npos) << c.name << ": " << line << "\n"
                                                        << r.output;
  }
  // One root: no warning.
  SdvRun r = RunSdv(dir_, "diff x in.gds in.gds diff.txt");
  EXPECT_EQ(r.output.find("[WARNING]"), std::string::npos) << r.output;
}

// After flattening, the written file holds the flattened cell alone, so it
// reads back with that cell as its top, and "diff" of the source against it
// agrees. Cells outside the flattened hierarchy are named in a WARNING.
TEST_F(SdvProgram, FlattenedOutputReadsBackWithTheFlattenedCellAsTop) {
  WriteSeveralRootsFixture(dir_ + "/roots.gds");
  const std::string pad_flat =
      "cell PAD\n  layer 1/0\n    box (100,0;110,10)\n  layer 2/0\n    box (0,0;50,50)\n";
  const struct {
    const char* name;
    std::string args;
    std::string top;
    std::string dump;
    std::string warning;  // "" for none
  } cases[] = {
      {"flattencell", "layout --input -i roots.gds --flattencell --exportdata -o out.gds", "PAD",
       pad_flat, "Cells outside the hierarchy of cell PAD left out of the flattened layout: 1."},
      {"flattencell_of_other_root",
       "layout --input -i roots.gds --flattencell -topcell SPARE --exportdata -o out.gds", "SPARE",
       "cell SPARE\n  layer 3/0\n    box (0,0;5,5)\n",
       "Cells outside the hierarchy of cell SPARE left out of the flattened layout: 2."},
      {"flattencell_of_a_placed_cell",
       "layout --input -i in.gds --flattencell -topcell CHILD --exportdata -o out.gds", "CHILD",
       "cell CHILD\n  layer 1/0\n    box (0,0;10,10)\n  layer 5/0\n    box (0,0;20,20)\n",
       "Cells outside the hierarchy of cell CHILD left out of the flattened layout: 1."},
      {"flattencell_of_one_root", "layout --input -i in.gds --flattencell --exportdata -o out.gds",
       "TOP", FlatTop(), ""},
      {"clone", "clone -i roots.gds -o out.gds -layer 2/0", "PAD",
       pad_flat + "  layer 500/0\n    box (0,0;50,50)\n",
       "Cells outside the hierarchy of cell PAD left out of the flattened layout: 1."},
  };
  for (const auto& c : cases) {
    fs::remove(Out());
    SdvRun r = RunSdv(dir_, c.args);
    ASSERT_EQ(r.status, 0) << c.name << "\n" << r.output;
    EXPECT_EQ(GdsiiTopCell(Out()), c.top) << c.name;
    EXPECT_EQ(DumpGdsii(Out()), c.dump) << c.name;
    if (c.warning.empty()) {
      EXPECT_EQ(r.output.find("[WARNING]"), std::string::npos) << c.name << "\n" << r.output;
    } else {
      EXPECT_NE(r.output.find(c.warning), std::string::npos) << c.name << "\n" << r.output;
    }
  }
  // The source against its own flattened copy: the same layers.
  for (const char* source : {"roots.gds", "in.gds"}) {
    SdvRun r = RunSdv(dir_, std::string("layout --input -i ") + source +
                                " --flattencell --exportdata -o out.gds");
    ASSERT_EQ(r.status, 0) << r.output;
    r = RunSdv(dir_, std::string("diff x ") + source + " out.gds diff.txt");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadWholeFile(dir_ + "/diff.txt"), "1") << source;
  }
}

// The geometric steps on the fixture: the example command line, operation
// names in any case, an output layer that already holds shapes (the result is appended), binning
// and merging with their substring keys, and a flatten-then-merge group.
TEST_F(SdvProgram, PipelineGeometrySteps) {
  const std::string intersection = "    box (50,50;100,100)\n";
  const std::string both =
      "    box (1000,0;1010,10)\n"
      "    polygon (0,0) (0,100) (50,100) (50,150) (150,150) (150,50) (100,50) (100,0)\n";
  const std::string boolean = "layout --input -i in.gds --doboolean -layer_a 1/0 -layer_b 2/0 ";
  const OutputCase cases[] = {
      {"example_command_line",
       "layout --input -i in.gds --doboolean -operation and -layer_a 1/0 -layer_b 2/0 "
       "-outlayer 3/0 --exportdata -o out.gds",
       TopWith({3, 0}, intersection)},
      {"operation_names_ignore_case",
       boolean + "-operation AND -outlayer 3/0 --exportdata -o out.gds",
       TopWith({3, 0}, intersection)},
      {"or_in_capitals", boolean + "-operation Or -outlayer 3/3 --exportdata -o out.gds",
       TopWith({3, 3}, both)},
      {"output_layer_keeps_its_shapes",
       boolean + "-operation or -outlayer 2/0 --exportdata -o out.gds",
       "cell TOP\n  layer 1/0\n    box (0,0;100,100)\n  layer 2/0\n    box (1000,0;1010,10)\n"
       "    box (50,50;150,150)\n" +
           both.substr(both.find("    polygon")) +
           "  layer 7/7\n    box (200,0;210,10)\n  instance CHILD (1000,0)\n"},
      {"dobooleans",
       "layout --input -i in.gds --dobooleans -operation and -inlayers 1/0,2/0 -outlayer 3/0 "
       "--exportdata -o out.gds",
       TopWith({3, 0}, intersection)},
      {"layerbinning_substring_keys",
       "layout --input -i in.gds --layerbinning -inlayers 1/0 -outlayer 9/0 "
       "--exportdata -o out.gds",
       TopWith({9, 0}, "    box (0,0;100,100)\n    box (1000,0;1010,10)\n")},
      {"layermerge_of_one_layer",
       "layout --input -i in.gds --layermerge -inlayers 1/0 -outlayer 9/0 --exportdata -o out.gds",
       kTop},
      {"flattencell_then_layermerge",
       "layout --input -i in.gds --flattencell-layermerge -inlayers 1/0,5/0,2/0 -outlayer 9/0 "
       "--exportdata -o out.gds",
       FlatTop({{{9, 0},
                 "    box (1000,0;1020,20)\n    polygon (0,0) (0,100) (50,100) (50,150) "
                 "(150,150) (150,50) (100,50) (100,0)\n"}})},
  };
  RunOutputCases(dir_, Out(), std::begin(cases), std::end(cases));
}

// "compare" writes the XOR of each listed layer into the first file's top
// cell, whatever its status says: flags in any order, the last "-layer"
// kept, no "-layer" (nothing compared) and a layer the second file lacks.
TEST_F(SdvProgram, CompareWritesTheDifferences) {
  const std::string slivers =
      "cell TOP\n  layer 1/0\n    box (0,0;10,100)\n    box (100,0;110,100)\n";
  const OutputCase cases[] = {
      {"inputs_first", "compare -i in.gds in_shifted.gds -o out.gds -layer 1/0", slivers},
      {"output_first", "compare -o out.gds -layer 1/0 -i in.gds in_shifted.gds", slivers},
      {"last_layer_list", "compare -i in.gds in_shifted.gds -o out.gds -layer 2/0 -layer 1/0",
       slivers},
      {"without_layer", "compare -i in.gds in_shifted.gds -o out.gds", "cell TOP\n"},
      {"layer_missing_in_second", "compare -i in.gds in_no7.gds -o out.gds -layer 7/7",
       "cell TOP\n"},
  };
  RunOutputCases(dir_, Out(), std::begin(cases), std::end(cases));
}

// "diff" writes one byte, replacing what the result file held: "1" when the
// layers of the first file's top cell hierarchy agree, "0" for a difference
// or a layer the second file lacks.
TEST_F(SdvProgram, DiffWritesOneByte) {
  const struct {
    const char* name;
    const char* files;
    const char* verdict;
  } cases[] = {
      {"same_file", "in.gds in.gds", "1"},
      {"shifted_box", "in.gds in_shifted.gds", "0"},
      {"layer_missing_in_second", "in.gds in_no7.gds", "0"},
      {"only_the_first_files_layers", "in_no7.gds in.gds", "1"},
  };
  for (const auto& c : cases) {
    { std::ofstream(dir_ + "/diff.txt") << "previous result\n"; }
    SdvRun r = RunSdv(dir_, std::string("diff x ") + c.files + " diff.txt");
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.output;
    EXPECT_EQ(ReadWholeFile(dir_ + "/diff.txt"), c.verdict) << c.name;
  }
}

}  // namespace
}  // namespace zoru2::test

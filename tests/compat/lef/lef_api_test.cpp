// The global LEF reader API: init and clear, stdio and gzip handles, the
// setters, and serialised use from several threads.

#include "compat/lef/lef_api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/compat/lef/lef_dump_helper.h"
#include "tests/support/test_env.h"

namespace zoru2::lef {
namespace {

// A small library: a layer, a via and a macro with a pin and an obstruction,
// without END LIBRARY.
constexpr const char* kLibrary = R"(
UNITS DATABASE MICRONS 1000 ; END UNITS
LAYER M1 TYPE ROUTING ; WIDTH 0.1 ; END M1
VIA V1 LAYER M1 ; RECT -0.1 -0.1 0.1 0.1 ; END V1
MACRO INV
  SIZE 1 BY 2 ;
  PIN A PORT LAYER M1 ; RECT 0 0 0.5 0.5 ; VIA 0.2 0.2 V1 ; END END A
  OBS LAYER M1 ; RECT 0.5 0.5 1 1 ; END
END INV
)";

std::string WriteFile(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The dump of the library as LefReader gives it, without the status line.
std::string ExpectedDump() {
  std::string d = test::DumpLefText(kLibrary);
  return d.erase(d.rfind("status"));
}

int ReadStdio(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -100;
  const int status = lefrRead(f, path.c_str(), out);
  std::fclose(f);
  return status;
}

TEST(LefApi, StdioReadMatchesReader) {
  const std::string dir = test::MakeTempDir("lef_api_stdio");
  const std::string path = WriteFile(dir, "lib.lef", kLibrary);
  lefrInit();
  test::InstallLefDumpCallbacksGlobally();
  lefrSetRelaxMode();
  std::string out;
  EXPECT_EQ(ReadStdio(path, &out), 0);
  lefrClear();
  EXPECT_EQ(out, ExpectedDump());
  EXPECT_NE(out.find("PIN type=7 A"), std::string::npos);
}

// A callback learns the line the reader stands on: for a statement whose
// callback comes at its END, the line of that END. Outside a read: 0.
TEST(LefApi, LineNumberDuringCallbacks) {
  const std::string dir = test::MakeTempDir("lef_api_line");
  const std::string path =
      WriteFile(dir, "lines.lef", "LAYER M1\n  TYPE ROUTING ;\nEND M1\n\nLAYER M2 END M2\n");
  lefrInit();
  lefrSetLayerCbk([](lefrCallbackType_e, lefiLayer*, lefiUserData d) {
    static_cast<std::vector<int>*>(d)->push_back(lefrLineNumber());
    return 0;
  });
  std::vector<int> lines;
  FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(lefrRead(f, path.c_str(), &lines), 0);
  std::fclose(f);
  lefrClear();
  EXPECT_EQ(lines, (std::vector<int>{3, 5}));
  EXPECT_EQ(lefrLineNumber(), 0);
}

// lefrInit forgets the callbacks of the previous file.
TEST(LefApi, InitResetsCallbacks) {
  const std::string dir = test::MakeTempDir("lef_api_init");
  const std::string path = WriteFile(dir, "lib.lef", kLibrary);
  lefrInit();
  test::InstallLefDumpCallbacksGlobally();
  lefrInit();
  std::string out;
  EXPECT_EQ(ReadStdio(path, &out), 0);
  EXPECT_EQ(out, "");
  lefrSetLayerCbk(test::LefDumpCallbacks().layer);
  EXPECT_EQ(ReadStdio(path, &out), 0);
  EXPECT_EQ(out.rfind("LAYER type=2 M1", 0), 0u) << out;
  lefrClear();
}

TEST(LefApi, GzipHandleThroughBothForms) {
  const std::string dir = test::MakeTempDir("lef_api_gzip");
  const std::string path = WriteFile(dir, "lib.lef", kLibrary);
  ASSERT_EQ(test::RunCommand("gzip -c '" + path + "' > '" + path + ".gz'").exit_code, 0);
  lefrInit();
  test::InstallLefDumpCallbacksGlobally();
  for (int form = 0; form < 2; ++form) {
    lefGZFile gz = lefGZipOpen((path + ".gz").c_str(), "r");
    ASSERT_NE(gz, nullptr);
    std::string out;
    const int status = form == 0 ? lefrRead(gz, path.c_str(), &out)
                                 : lefrRead(reinterpret_cast<FILE*>(gz), path.c_str(), &out);
    EXPECT_EQ(status, 0) << form;
    EXPECT_EQ(lefGZipClose(gz), 0);
    EXPECT_EQ(out, ExpectedDump()) << form;
  }
  lefrClear();
}

TEST(LefApi, GzipFailures) {
  const std::string dir = test::MakeTempDir("lef_api_gzip_bad");
  const std::string path = WriteFile(dir, "lib.lef", std::string(kLibrary) + kLibrary);
  ASSERT_EQ(test::RunCommand("gzip -c '" + path + "' | head -c 120 > '" + path + ".gz'").exit_code,
            0);
  lefrInit();
  // A truncated gzip stream is an error, not a short file.
  lefGZFile gz = lefGZipOpen((path + ".gz").c_str(), "r");
  ASSERT_NE(gz, nullptr);
  testing::internal::CaptureStdout();
  const int cut_status = lefrRead(gz, "cut.lef.gz", nullptr);
  lefGZipClose(gz);  // frees the handle; zlib may report the cut stream again
  // Unknown and closed handles, missing files, writing modes.
  const int closed_close = lefGZipClose(gz);
  const int closed_read = lefrRead(gz, "closed.lef.gz", nullptr);
  const lefGZFile missing = lefGZipOpen((dir + "/missing.lef.gz").c_str(), "r");
  const lefGZFile writing = lefGZipOpen(path.c_str(), "w");
  const int null_read = lefrRead(static_cast<FILE*>(nullptr), "none.lef", nullptr);
  lefrClear();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(cut_status, 0);
  EXPECT_NE(log.find("cut.lef.gz: gzip error"), std::string::npos) << log;
  EXPECT_EQ(closed_close, -1);
  EXPECT_NE(closed_read, 0);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(writing, nullptr);
  EXPECT_NE(null_read, 0);
}

// A callback may change callbacks while the read runs: here the macro begin
// callback unsets the pin callback, so no pin is reported.
TEST(LefApi, CallbackMaySetCallbacks) {
  const std::string dir = test::MakeTempDir("lef_api_reentrant");
  const std::string path = WriteFile(dir, "lib.lef", kLibrary);
  lefrInit();
  test::InstallLefDumpCallbacksGlobally();
  lefrSetMacroBeginCbk([](lefrCallbackType_e, const char*, lefiUserData) {
    lefrSetPinCbk(nullptr);
    return 0;
  });
  std::string out;
  EXPECT_EQ(ReadStdio(path, &out), 0);
  lefrClear();
  EXPECT_EQ(out.find("PIN"), std::string::npos) << out;
  EXPECT_NE(out.find("OBS type=8"), std::string::npos) << out;
}

// Reads from several threads are serialised and each gets its own results.
TEST(LefApi, ThreadsAreSerialised) {
  const std::string dir = test::MakeTempDir("lef_api_threads");
  const std::string path = WriteFile(dir, "lib.lef", kLibrary);
  lefrInit();
  test::InstallLefDumpCallbacksGlobally();
  std::vector<std::string> outs(4);
  std::vector<int> status(4, -1);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < outs.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) status[t] = ReadStdio(path, &outs[t]);
    });
  for (std::thread& th : threads) th.join();
  lefrClear();
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += ExpectedDump();
  for (size_t t = 0; t < outs.size(); ++t) {
    EXPECT_EQ(status[t], 0);
    EXPECT_EQ(outs[t], expected);
  }
}

}  // namespace
}  // namespace zoru2::lef

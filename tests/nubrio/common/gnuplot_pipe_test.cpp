/*
 * Runs CGnuplotPipe with real child processes and checks the command lines they receive and the
 * data file that the plots name. In most tests the child is a recorder that writes its input to
 * received.txt beside itself. The pipe object then sits in an inner scope: its destruction sends
 * exit and deletes the data file, so received.txt is read after the scope and the data file inside
 * it. Further tests use children that read nothing, two threads on one pipe, and a process with no
 * descriptors left.
 */
#include "gnuplot_pipe.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "test_dir.h"

namespace nubrio {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Reads in binary, so bytes compare exactly. A file that cannot be opened reads as an empty
// string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A newline at the end adds no empty line, and a last line without one is still kept.
Lines SplitLines(const std::string& text) {
  Lines out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

// The ten lines expected first on a new pipe. Numbers are padded to two places, so style 1 has two
// blanks before it.
Lines StyleLines() {
  Lines out;
  for (int n = 1; n <= 10; ++n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "set style line %2d linetype %2d linewidth 2", n, n);
    out.push_back(buf);
  }
  return out;
}

// The recording front end installed as "pgnuplot" in a folder whose name
// holds a blank and shell characters, and the drives mapped into the test's
// folder.
class GnuplotPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("gnuplot");
    // Must be set before a pipe is made, so that C:\Temp1.dat lands under the test's own folder.
    setenv("VELKA_DRIVES", (dir_ / "drives").c_str(), 1);
    bin_ = dir_ / "my prog;$(x)";
    fs::create_directories(bin_);
    // A copy, not a link: the recorder finds its folder through /proc/self/exe, which resolves
    // links, and would otherwise write received.txt beside the original.
    fs::copy_file(RECORD_FRONTEND, bin_ / "pgnuplot");
  }
  std::string FrontEnd() const { return (bin_ / "pgnuplot").string(); }
  Lines Received() const { return SplitLines(Slurp(bin_ / "received.txt")); }
  std::string DataFile() const { return (dir_ / "drives/c/Temp1.dat").string(); }

  fs::path dir_, bin_;
};

TEST_F(GnuplotPipeTest, SendsEveryOperationsCommandLines) {
  {
    CGnuplotPipe g(FrontEnd());
    EXPECT_TRUE(g.FrontEndStarted());
    EXPECT_EQ(g.DataFileWindowsName(), "C:\\Temp1.dat");
    EXPECT_EQ(g.DataFilePath(), DataFile());
    g.SetView(0, 90);
    g.SetXRange(0, 63);
    g.SetYRange(-1.5f, 2);
    g.SetZRange(-8000, 8000);
    g.FreeZRange();
    g.SetMarker("Max Z", 3, 4, 1200);
    g.ClearMarker();
    const float v[] = {1, 2};
    // Two points in rows of two, with the same array for x, y and z. The blank line that closes
    // the row shows up in the copy made below.
    g.PlotXYZ(v, v, v, 2, 2);
    g.DumpToFile("C:\\copy.dat");
  }
  Lines want = StyleLines();
  Lines ops = {"set view 0,90",
               "set xrange [0.000000:63.000000]",
               "set yrange [-1.500000:2.000000]",
               "set zrange [-8000.000000:8000.000000]",
               "set zrange [*:*]",
               "set arrow 1 front from screen 0.55, 0.91 to 3, 4, 1200",
               "set label 1 'Max Z(3,4,1200)' at screen 0.5, 0.94",
               "unset arrow 1",
               "unset label 1",
               "set hidden3d",
               "splot '" + DataFile() + "' notitle with pm3d",
               "exit"};
  want.insert(want.end(), ops.begin(), ops.end());
  EXPECT_EQ(Received(), want);
  // Destruction deletes the data file; the copy stays.
  EXPECT_FALSE(fs::exists(DataFile()));
  EXPECT_EQ(Slurp(dir_ / "drives/c/copy.dat"), "1 1 1\n2 2 2\n\n");
}

TEST_F(GnuplotPipeTest, DataFileRowsAndNumbers) {
  // A blank line follows each full row, so 2 points in rows of 5 get none and a row length of 0
  // never gives one. Numbers have six significant digits: 1234567 becomes 1.23457e+06.
  const struct {
    const char* what;
    std::vector<double> x, y, z;
    int row;
    std::string file;
  } cases[] = {
      {"6 points, rows of 3", {0, 1, 2, 0, 1, 2}, {0, 0, 0, 1, 1, 1}, {1, 2, 3, 4, 5, 6}, 3,
       "0 0 1\n1 0 2\n2 0 3\n\n0 1 4\n1 1 5\n2 1 6\n\n"},
      {"stops at the shortest", {1, 2, 3, 4}, {1, 2}, {1, 2, 3}, 5, "1 1 1\n2 2 2\n"},
      {"general format", {2, 12.5, 1234567}, {5, 0.1, -0.000012345}, {-17, 1e-7, 100000}, 0,
       "2 5 -17\n12.5 0.1 1e-07\n1.23457e+06 -1.2345e-05 100000\n"},
  };
  for (const auto& c : cases) {
    CGnuplotPipe g(FrontEnd());
    g.PlotXYZ(c.x.begin(), c.x.end(), c.y.begin(), c.y.end(), c.z.begin(), c.z.end(), c.row);
    // Read while the pipe still exists, because its destruction deletes the file.
    EXPECT_EQ(Slurp(DataFile()), c.file) << c.what;
  }
}

TEST_F(GnuplotPipeTest, CommandsAreCutAt1027Characters) {
  {
    CGnuplotPipe g(FrontEnd());
    g.SetMarker(std::string(2000, 'a'), 1, 2, 3);
  }
  const Lines got = Received();
  // Ten style lines, the arrow, the label and exit. The label is cut to 1027 characters without
  // its line end, so exit still arrives on a line of its own.
  ASSERT_EQ(got.size(), 13u);
  EXPECT_EQ(got[11].size(), 1027u);
  EXPECT_EQ(got[11].substr(0, 10), "set label ");
  EXPECT_EQ(got[12], "exit");
}

TEST_F(GnuplotPipeTest, DumpToFileCopiesExactlyAndReportsWhatItCannotOpen) {
  CGnuplotPipe g(FrontEnd());
  std::string data(5000, '\0');
  // The pattern holds all byte values, zero and newline included. The shift every 300 bytes breaks
  // its period of 256, so a repeated or swapped block would be noticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 300);
  std::ofstream(DataFile(), std::ios::binary) << data;
  const std::string copy = (dir_ / "kinoko").string();
  g.DumpToFile(copy);
  EXPECT_EQ(Slurp(copy), data);
  // A link planted at the name is replaced, its target left alone.
  fs::remove(copy);
  std::ofstream(dir_ / "victim") << "keep";
  fs::create_symlink(dir_ / "victim", copy);
  g.DumpToFile(copy);
  EXPECT_FALSE(fs::is_symlink(copy));
  EXPECT_EQ(Slurp(copy), data);
  EXPECT_EQ(Slurp((dir_ / "victim").string()), "keep");

  testing::internal::CaptureStdout();
  // First the target cannot be opened, then the source is gone. Each prints one line and throws
  // nothing.
  g.DumpToFile((dir_ / "no such folder/kinoko").string());
  fs::remove(DataFile());
  g.DumpToFile(copy);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error! (@DumpToFile)\nError! (@DumpToFile)\n");
}

TEST_F(GnuplotPipeTest, UnwritableDataFileSendsNoPlot) {
  {
    CGnuplotPipe g(FrontEnd());
    // Opening a folder for writing fails, so PlotXYZ must stop before it sends set hidden3d or
    // splot; the recorder sees just the style lines and exit.
    fs::create_directories(DataFile());  // a folder where the file should be
    const float v[] = {1};
    testing::internal::CaptureStdout();
    g.PlotXYZ(v, v, v, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error! (@PlotXYZ)\n");
  }
  Lines want = StyleLines();
  want.push_back("exit");
  EXPECT_EQ(Received(), want);
}

// Front ends that read nothing: missing, ending at once, or pgnuplot finding
// no gnuplot. More than a pipe's buffer of commands makes sure the writes
// meet a pipe without reader; the process lives on and the data file is
// still written.
TEST_F(GnuplotPipeTest, FrontEndThatReadsNothingLosesCommandsOnly) {
  fs::create_directories(dir_ / "empty");
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const struct {
    const char* what;
    std::string front_end;
    bool started;
  } cases[] = {{"missing", (bin_ / "nothing here").string(), false},
               {"ends at once", "/bin/true", true},
               {"no gnuplot", PGNUPLOT, true}};
  for (const auto& c : cases) {
    // The child inherits PATH when it is started, so the change is needed only around the
    // constructor and is undone right after it.
    setenv("PATH", (dir_ / "empty").c_str(), 1);  // pgnuplot finds no gnuplot
    testing::internal::CaptureStderr();
    {
      CGnuplotPipe g(c.front_end);
      setenv("PATH", saved_path.c_str(), 1);
      EXPECT_EQ(g.FrontEndStarted(), c.started) << c.what;
      // Over 100,000 bytes in all, more than the 64 KiB a Linux pipe holds by default.
      for (int i = 0; i < 100; ++i) g.SetMarker(std::string(1000, 'x'), i, i, i);
      const float v[] = {7};
      g.PlotXYZ(v, v, v, 1, 1);
      EXPECT_EQ(Slurp(DataFile()), "7 7 7\n\n") << c.what;
    }
    // Captured only to keep the child's complaints out of the test output; the text is not
    // compared.
    testing::internal::GetCapturedStderr();
  }
}

TEST_F(GnuplotPipeTest, OnePlotIsNeverSplitByAnotherThread) {
  {
    CGnuplotPipe g(FrontEnd());
    // Sends single commands while the main thread plots. A plot is two lines, set hidden3d and
    // splot, and a set view between them would break the pair checked below.
    std::thread viewer([&] {
      for (int i = 0; i < 300; ++i) g.SetView(i, i);
    });
    std::vector<float> v(50, 1.0f);
    for (int i = 0; i < 100; ++i) g.PlotXYZ(v.data(), v.data(), v.data(), 10, 50);
    // The thread uses g, so it must end before g goes out of scope.
    viewer.join();
  }
  const Lines got = Received();
  int plots = 0, views = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == "set hidden3d") {
      ASSERT_LT(i + 1, got.size());
      EXPECT_EQ(got[i + 1].rfind("splot '", 0), 0u) << i;
      ++plots;
    } else if (got[i].rfind("set view ", 0) == 0) {
      ++views;
    }
  }
  // The exact counts show that no command was lost or torn by the other thread.
  EXPECT_EQ(plots, 100);
  EXPECT_EQ(views, 300);
}

TEST_F(GnuplotPipeTest, NoPipeEndsTheProgramWithPipeError) {
#ifdef __SANITIZE_ADDRESS__
  // UBSan tests memory it checks through a pipe of its own: without
  // descriptors it reports every virtual call.
  GTEST_SKIP() << "needs descriptors the sanitizers use themselves";
#endif
  const std::string out = (dir_ / "stdout.txt").string();
  // EXPECT_EXIT runs this in a child process, so the lowered limit and the redirected output do
  // not reach the other tests. Standard output goes to a file because the macro itself matches
  // only standard error.
  auto start_without_descriptors = [&] {
    FILE* f = std::fopen(out.c_str(), "w");
    dup2(fileno(f), STDOUT_FILENO);
    // Use up all descriptors but one, so that no pipe (two) can be opened.
    rlimit lim{64, 64};
    setrlimit(RLIMIT_NOFILE, &lim);
    int last = -1;
    // dup takes descriptors until the limit of 64 is reached; closing the last one leaves a single
    // free number.
    for (int fd; (fd = dup(0)) >= 0;) last = fd;
    close(last);
    CGnuplotPipe g(FrontEnd());
  };
  EXPECT_EXIT(start_without_descriptors(), testing::ExitedWithCode(1), "");
  EXPECT_EQ(Slurp(out), "pipe error\n");
}

}  // namespace
}  // namespace nubrio

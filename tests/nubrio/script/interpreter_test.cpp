/*
 * Feeds short scripts to the interpreter and compares the log, the message boxes and the kind of
 * ending with what is expected. The table tests pass their rows one after another through Check,
 * which loads each row into the fixture's single action and has the owner run it until it stops.
 * Rows reuse names such as x, a and done, so they also rely on a load dropping the variables and
 * labels of the script before.
 */
#include <string>
#include <vector>

#include "script_fixture.h"

namespace nubrio::testing {
namespace {

using Lines = std::vector<std::string>;

struct Case {
  const char* script;
  Lines log;    // log lines without time stamps
  Lines boxes;  // message boxes, location prefix included
  bool normal;  // ended through end rather than an error
};

class InterpreterTest : public ScriptRun {
 protected:
  // A failed ASSERT_TRUE leaves only this function, so the caller's loop still goes on to the next
  // row; the trace names the script a failure belongs to.
  void Check(const Case& c) {
    SCOPED_TRACE(c.script);
    owner_.ClearLog();
    // ClearLog empties the log but keeps the boxes, so this run's boxes are the ones added after
    // this count.
    size_t boxes = owner_.Boxes().size();
    ASSERT_TRUE(Run(c.script));
    EXPECT_EQ(owner_.Texts(), c.log);
    Lines all = owner_.Boxes();
    Lines new_boxes(all.begin() + static_cast<long>(boxes), all.end());
    EXPECT_EQ(new_boxes, c.boxes);
    EXPECT_EQ(action_.EndedNormally(), c.normal);
    EXPECT_EQ(action_.RunState(), -1);
  }
};

// Blanks between the parts of an expression are dropped before it is calculated, so 1 2 becomes
// 12. An unknown name gives two boxes, first from the lookup and then from the command; y counts
// as unknown in the last row although an earlier row set it.
TEST_F(InterpreterTest, AssignmentsAndExpressions) {
  const Case kCases[] = {
      {"mes \"hi\"", {"hi"}, {}, true},
      {"x = 3\nmes x", {"3"}, {}, true},
      {"set x = 7 / 2\nmes x", {"3"}, {}, true},
      {"calc x = (1 + 2) * 3\nmes x", {"9"}, {}, true},
      {"set x = 1 2\nmes x", {"12"}, {}, true},
      {"set x = 2*-3\nmes x", {"-3"}, {}, true},
      // Values are substituted as text: 2 * -5 is (2*0)-5.
      {"set x = -5\nset y = 2 * x\nset z = x * 2\nmes y + \",\" + z", {"-5,-10"}, {}, true},
      {"set x = 0x10 + 1\nmes x", {"17"}, {}, true},
      {"x 3", {}, {"t.txt:1 Invalid command"}, false},
      {"x =", {}, {"t.txt:1 Invalid command"}, false},
      {"SET x = 1", {}, {"t.txt:1 Invalid command"}, false},
      {"set x = (1 + 2", {}, {"t.txt:1 Syntac error in 'set' command."}, false},
      {"set x = 1.5", {}, {"t.txt:1 Syntac error in 'set' command."}, false},
      {"set x = \"a\"", {}, {"t.txt:1 Syntac error in 'set' command."}, false},
      {"set x = 5 / 0\nmes \"after\"", {}, {"t.txt:1 Syntac error in 'set' command."}, false},
      {"set", {}, {"t.txt:1 Syntac error in 'set' command."}, false},
      {"set x = y + 1",
       {},
       {"t.txt:1 'y' is not registered.", "t.txt:1 Syntac error in 'set' command."},
       false},
  };
  for (const Case& c : kCases) Check(c);
}

TEST_F(InterpreterTest, MessagesAndLog) {
  const Case kCases[] = {
      {"set v = -2\nmes \"v=\" + v", {"v=-2"}, {}, true},
      {"mes 0x1F + \" \" + 0xZZ", {"31 0xZZ"}, {}, true},
      {"mes", {""}, {}, true},
      {"mes \"a\" \"b\"", {}, {"t.txt:1 Syntax error "}, false},
      {"mes -1", {}, {"t.txt:1 Syntax error in 'msg' command."}, false},
      {"mes q", {}, {"t.txt:1 'q' is not registered."}, false},
      {"system time", {"@@@@ 2026.12.18 09:30:00"}, {}, true},
      {"system TIME and more", {"@@@@ 2026.12.18 09:30:00"}, {}, true},
      {"system", {}, {"t.txt:1 Syntax error in 'time' command."}, false},
      {"system date", {}, {"t.txt:1 Syntax error in 'time' command."}, false},
      {"System time", {}, {"t.txt:1 Invalid command"}, false},
      {"mes \"a\"\nclear\nmes \"b\"", {"b"}, {}, true},
      {"clear x", {}, {"t.txt:1 Syntax error in 'clear' command."}, false},
      {"gpib anything 1 2\nend now\nmes \"never\"", {}, {}, true},
      {"\n\n; comment\n\n\n\n\n\n\n\n\n   bogus", {}, {"t.txt:12 Invalid command"}, false},
  };
  for (const Case& c : kCases) Check(c);
  // Relies on the bogus row being the last of the table; the echo keeps the leading blanks of the
  // script line.
  EXPECT_EQ(owner_.Monitor().back(), "   bogus");
}

TEST_F(InterpreterTest, JumpsLabelsAndSubroutines) {
  const char* kRecursion =
      "set n = 0\ngosub deep\nmes n\nend\n"
      "*deep\nset n = n + 1\nif n < LIMIT goto more\nreturn\n"
      "*more\ngosub deep\nreturn\n";
  auto recursion = [&](int limit) {
    std::string s = kRecursion;
    s.replace(s.find("LIMIT"), 5, std::to_string(limit));
    return s;
  };
  // The rows hold plain pointers, so these strings need names that live until the loop is done;
  // c_str() of a temporary would dangle.
  std::string deep100 = recursion(100), deep101 = recursion(101);
  const Case kCases[] = {
      {"set x = 1\nif x == 1 goto done\nmes \"no\"\n*done\nmes \"yes\"", {"yes"}, {}, true},
      {"set x = 2\nif x == 1 goto done\nmes \"no\"\n*done\nmes \"yes\"", {"no", "yes"}, {}, true},
      {"set x = -5\nif x<=-3 goto a\nmes \"no\"\n*a", {}, {}, true},
      {"if 1 == 1 goto done extra\n*done", {}, {"t.txt:1 Syntax error in 'if' command."}, false},
      {"if 1 == 1 then done\n*done", {}, {"t.txt:1 Syntax error in 'if' command."}, false},
      {"if 1 =< 2 goto done\n*done", {}, {"t.txt:1 Syntax error in 'if' command."}, false},
      // The second value is missing: "goto" is read as a variable name.
      {"if 1 == goto done",
       {},
       {"t.txt:1 'goto' is not registered.", "t.txt:1 Syntax error in 'if' command."},
       false},
      {"if 1 == 1 GOTO done\nmes \"no\"\n*done", {}, {}, true},
      {"goto", {}, {"t.txt:1 Syntax error in 'goto' command."}, false},
      {"goto a b", {}, {"t.txt:1 Syntax error in 'goto' command."}, false},
      // The search registers every label it passes: a is known afterwards.
      {"goto b\nmes \"skipped\"\n*a\nmes \"a\"\nend\n*b\ngoto a", {"a"}, {}, true},
      // Forward search ignores case.
      {"goto LOOP\nmes \"x\"\n*loop\nmes \"y\"", {"y"}, {}, true},
      // The table lookup is exact and the search only goes forward; it has
      // used up the script, so the location is the closing record.
      {"*loop\ngoto LOOP", {}, {"t.txt:0 The lable 'LOOP' is not registered."}, false},
      {"*a\n*a", {}, {"t.txt:2 The label '*a' is already registered."}, false},
      {"goto b\n*b\n*b", {}, {"t.txt:3 The label '*b' is already registered."}, false},
      {"*a b", {}, {"t.txt:1 Too many paramter."}, false},
      {deep100.c_str(), {"100"}, {}, true},
      {deep101.c_str(), {}, {"t.txt:10 Stack overflow in 'gosub' command."}, false},
      {"return", {}, {"t.txt:1 Stack error in 'return' command."}, false},
      {"gosub a\nend\n*a\nreturn 1", {}, {"t.txt:4 Syntax error in 'return' command."}, false},
      {"gosub", {}, {"t.txt:1 Syntax error in 'gosub' command."}, false},
  };
  for (const Case& c : kCases) Check(c);
}

TEST_F(InterpreterTest, TimedWaitsRunOnTheClock) {
  const Case kCases[] = {
      {"wait 0", {}, {"t.txt:1 Syntax error in 'wait' command."}, false},
      {"wait -5", {}, {"t.txt:1 Syntax error in 'wait' command."}, false},
      {"wait", {}, {"t.txt:1 Syntax error in 'wait' command."}, false},
      {"wait 5 6", {}, {"t.txt:1 Syntax error in 'wait' command."}, false},
      {"waitasync", {}, {"t.txt:1 Not register callback func."}, false},
  };
  for (const Case& c : kCases) Check(c);

  uint64_t start = clock_.NowMs();
  Check({"wait 1000\nmes \"after\"", {"after"}, {}, true});
  // The lower bound catches a wait that ends early; the upper one leaves less than 10 ms for the
  // passes around it.
  EXPECT_GE(clock_.NowMs() - start, 1000u);
  EXPECT_LT(clock_.NowMs() - start, 1010u);
}

// Loads by path, where the other tests hand over bytes. A failure shows as the return value 0 and
// a box without a location prefix.
TEST_F(InterpreterTest, MissingScriptFile) {
  EXPECT_EQ(action_.Load("/nonexistent/dir/s.txt"), 0);
  EXPECT_EQ(owner_.Boxes(), (Lines{"Can't load script file[/nonexistent/dir/s.txt]."}));
  EXPECT_EQ(action_.Load(std::string(400, 'p')), 0);
  // The full text would have 23 + 400 + 2 = 425 characters; the box is cut to 255.
  EXPECT_EQ(owner_.Boxes().back().size(), 255u);
  // Stepping an unloaded script stops it at once, not normally.
  ASSERT_TRUE(owner_.Run(action_, 10));
  EXPECT_FALSE(action_.EndedNormally());
}

}  // namespace
}  // namespace nubrio::testing

/*
 * Renders FlashEvents as text or JSON on the streams that MakeOutput is given. The text forms
 * share TextOutput::Emit, which takes the mutex, sorts events by kind, passes phases and
 * percentages to the derived Progress and prints single lines through the virtual Line, so that a
 * bar can make way for them. JsonOutput writes one ToJson object per event. Code called from Emit
 * runs with the mutex held and must not call Emit again.
 */
#include "output.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

namespace velka_flash {
namespace {

using Kind = FlashEvent::Kind;

// These names are the "event" values of the JSON output, so changing one changes what its readers
// see.
const char* KindName(Kind k) {
  switch (k) {
    case Kind::kStart: return "start";
    case Kind::kWaiting: return "waiting";
    case Kind::kBoard: return "board";
    case Kind::kPhase: return "phase";
    case Kind::kProgress: return "progress";
    case Kind::kLog: return "log";
    case Kind::kMessage: return "message";
    case Kind::kError: return "error";
    case Kind::kList: return "list";
    case Kind::kResult: return "result";
  }
  return "?";
}

// A message box's text on one line: its line breaks and the blanks that
// centre it in the box become single blanks.
std::string OneLine(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == '\n' || c == ' ' || c == '\t') {
      // Only remembers the blank. It stays unset while out is empty, which drops leading blanks,
      // and it is written only before a further character, which drops trailing ones. "Firmware
      // Update \n\n     O K !" becomes "Firmware Update O K !".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::string Upper(const std::string& s) {
  std::string out = s;
  // Changes ASCII letters only, whatever the locale; other bytes pass through.
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

// What the plain forms share: the list, the messages and errors, the result.
class TextOutput : public FlashOutput {
 public:
  TextOutput(bool verbose, bool quiet, std::FILE* out, std::FILE* err)
      : verbose_(verbose), quiet_(quiet), out_(out), err_(err) {}

  // Final, so a derived class shapes the output only through Progress and Line, both called with
  // the mutex held.
  void Emit(const FlashEvent& e) final {
    std::lock_guard<std::mutex> g(mutex_);
    switch (e.kind) {
      case Kind::kPhase:
      case Kind::kProgress:
        if (!quiet_) Progress(e);
        return;
      case Kind::kError:
        // Printed even when quiet, on the error stream.
        Line(err_, "velka-flash: " + e.text);
        return;
      case Kind::kMessage:
        // Stop boxes are what went wrong; the others are news.
        if (!quiet_ || e.icon == "stop") Line(e.icon == "stop" ? err_ : out_, "velka-flash: " + OneLine(e.text));
        return;
      case Kind::kLog:
        if (verbose_) Line(out_, e.text);
        return;
      case Kind::kList:
        List(e);
        return;
      case Kind::kStart:
        // An empty text means that no log file could be created; the error event that follows says
        // so.
        if (!quiet_ && !e.text.empty()) Line(out_, "log: " + e.text);
        return;
      case Kind::kWaiting:
        if (!quiet_) Line(out_, "waiting up to " + std::to_string(e.seconds) + " s for the board");
        return;
      case Kind::kBoard:
        if (!quiet_) Line(out_, "board: " + e.text);
        return;
      case Kind::kResult:
        // A result other than 0 goes to the error stream, so redirected standard output holds only
        // the success line.
        if (!quiet_) Line(e.code == 0 ? out_ : err_, "result: " + e.text);
        return;
    }
  }

 protected:
  // Under mutex_.
  virtual void Progress(const FlashEvent& e) = 0;
  virtual void Line(std::FILE* f, const std::string& text) {
    std::fprintf(f, "%s\n", text.c_str());
    std::fflush(f);
  }

  std::FILE* out() { return out_; }

 private:
  void List(const FlashEvent& e) {
    std::fprintf(out_, "Boards:\n");
    if (e.boards.empty()) std::fprintf(out_, "  (none)\n");
    for (const BoardSeen& b : e.boards) {
      // The widths are minimums: "1FC9:0100" fills its nine columns exactly, and a longer path
      // pushes the rest to the right without being cut.
      std::fprintf(out_, "  %-16s %-9s %s\n", b.path.c_str(), b.ids.empty() ? "?" : b.ids.c_str(),
                   b.note.c_str());
    }
    std::fprintf(out_, "Boot-loader drives:\n");
    if (e.drives.empty()) std::fprintf(out_, "  (none)\n");
    for (const DriveSeen& d : e.drives) {
      std::fprintf(out_, "  %s  \"%s\"%s\n", d.root.c_str(), d.label.c_str(), d.removable ? "" : "  (not removable)");
    }
    std::fflush(out_);
  }

  const bool verbose_, quiet_;
  std::FILE* out_;
  std::FILE* err_;
  std::mutex mutex_;  // guards the output and the state of the derived classes
};

// Plain lines: each tenth of a phase.
class LinesOutput final : public TextOutput {
 public:
  using TextOutput::TextOutput;

 private:
  void Progress(const FlashEvent& e) override {
    if (e.kind == Kind::kPhase) {
      // No tenth equals -1, so the first percentage of a phase is printed, 0 included.
      shown_ = -1;
      return;
    }
    const std::string name = Upper(e.image) + " " + e.phase;
    // Integer division groups the percentages: after "0 %" a 7 is still tenth 0 and stays silent,
    // while 12 is tenth 1 and prints "12 %". 100 forms a tenth of its own, so the end of a phase
    // is shown.
    const int tenth = e.percent / 10;
    if (tenth == shown_) return;
    shown_ = tenth;
    Line(out(), name + " " + std::to_string(e.percent) + " %");
  }
  int shown_ = -1;
};

// A bar per phase, redrawn in place; other lines go above it.
class BarsOutput final : public TextOutput {
 public:
  using TextOutput::TextOutput;
  ~BarsOutput() override {
    // Ends an unfinished bar's line, so that the shell's prompt does not land on it.
    if (open_) std::fputc('\n', out());
  }

 private:
  static constexpr int kWidth = 30;

  void Progress(const FlashEvent& e) override {
    if (e.kind == Kind::kPhase) {
      // Leaves the previous phase's bar on its own line, at whatever percentage it had reached,
      // and starts the new one below.
      Close();
      name_ = Upper(e.image) + " " + e.phase;
      percent_ = 0;
    } else {
      // A finished bar stays as it is drawn.
      if (e.percent == percent_ && (open_ || percent_ >= 100)) return;
      percent_ = e.percent;
    }
    Draw();
  }
  // Wipes the bar, prints the text where it stood and draws the bar again underneath. out() is
  // flushed before f is written, because f may be the error stream on the same terminal and the
  // wipe must get there first.
  void Line(std::FILE* f, const std::string& text) override {
    const bool reopen = open_;
    if (open_) std::fputs("\r\033[K", out());
    std::fflush(out());
    std::fprintf(f, "%s\n", text.c_str());
    std::fflush(f);
    open_ = false;
    if (reopen && percent_ < 100) Draw();
  }
  void Draw() {
    // Rounds down: 47 percent gives 47 * 30 / 100 = 14 marks and 16 dots. percent_ has to lie
    // within 0 to 100 for both counts to be valid lengths.
    const int filled = percent_ * kWidth / 100;
    std::fprintf(out(), "\r%-12s [%s%s] %3d %%", name_.c_str(), std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), percent_);
    std::fflush(out());
    open_ = true;
    // A full bar is ended with a line break at once, so later lines go below it and Line does not
    // wipe it.
    if (percent_ >= 100) Close();
  }
  // Harmless when no bar is open: the line break is written only if open_ is set.
  void Close() {
    if (open_) std::fputc('\n', out());
    std::fflush(out());
    open_ = false;
  }

  std::string name_;
  int percent_ = 0;
  bool open_ = false;
};

class JsonOutput final : public FlashOutput {
 public:
  explicit JsonOutput(std::FILE* out) : out_(out) {}
  void Emit(const FlashEvent& e) override {
    // Built before the lock is taken, so threads wait for each other only while writing.
    const std::string line = ToJson(e) + "\n";
    std::lock_guard<std::mutex> g(mutex_);
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
  }

 private:
  std::FILE* out_;
  std::mutex mutex_;  // guards out_: one object per line, never mixed
};

}  // namespace

// Writes just the fields that belong to the event's kind. Empty paths, log name and ids become
// null rather than "", so their keys are present either way.
std::string ToJson(const FlashEvent& e) {
  nlohmann::json j{{"event", KindName(e.kind)}};
  switch (e.kind) {
    case Kind::kStart:
      j["arm"] = e.arm.empty() ? nlohmann::json() : nlohmann::json(e.arm);
      j["nxp"] = e.nxp.empty() ? nlohmann::json() : nlohmann::json(e.nxp);
      j["log"] = e.text.empty() ? nlohmann::json() : nlohmann::json(e.text);
      break;
    case Kind::kWaiting:
      j["seconds"] = e.seconds;
      break;
    case Kind::kBoard:
      j["version"] = e.text;
      break;
    case Kind::kPhase:
      j["image"] = e.image;
      j["phase"] = e.phase;
      break;
    case Kind::kProgress:
      j["image"] = e.image;
      j["phase"] = e.phase;
      j["percent"] = e.percent;
      break;
    case Kind::kLog:
      j["line"] = e.text;
      break;
    case Kind::kMessage:
      j["text"] = e.text;
      j["icon"] = e.icon;
      break;
    case Kind::kError:
      j["text"] = e.text;
      break;
    case Kind::kList: {
      // Set to an array first, so that an empty list is written as [] and not as null.
      j["boards"] = nlohmann::json::array();
      for (const BoardSeen& b : e.boards) {
        j["boards"].push_back({{"path", b.path},
                               {"ids", b.ids.empty() ? nlohmann::json() : nlohmann::json(b.ids)},
                               {"controller", b.controller},
                               {"note", b.note}});
      }
      j["drives"] = nlohmann::json::array();
      for (const DriveSeen& d : e.drives)
        j["drives"].push_back({{"root", d.root}, {"label", d.label}, {"removable", d.removable}});
      break;
    }
    case Kind::kResult:
      j["exit_code"] = e.code;
      j["result"] = e.text;
      break;
  }
  // Texts of the board or the file system need not be UTF-8: replace what is not.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::unique_ptr<FlashOutput> MakeOutput(OutputStyle style, bool verbose, std::FILE* out, std::FILE* err) {
  switch (style) {
    case OutputStyle::kJson:
      return std::make_unique<JsonOutput>(out);
    case OutputStyle::kQuiet:
      // Quiet is the plain-line form with its news suppressed; verbose is passed as false whatever
      // the caller gave.
      return std::make_unique<LinesOutput>(false, true, out, err);
    case OutputStyle::kLines:
      return std::make_unique<LinesOutput>(verbose, false, out, err);
    case OutputStyle::kAuto:
      break;
  }
  // Only out decides: with standard output redirected the plain lines are used even if errors
  // still go to a terminal.
  if (isatty(fileno(out))) return std::make_unique<BarsOutput>(verbose, false, out, err);
  return std::make_unique<LinesOutput>(verbose, false, out, err);
}

}  // namespace velka_flash

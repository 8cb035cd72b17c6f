// What showing and editing one long paragraph costs in Scrivane's text box,
// beside QPlainTextEdit in the same run.
//
// A case is a paragraph of one shape (bench/corpus.h: Binary, Base64, Morse,
// Hexadecimal, CJK, mixed scripts, spaces, one letter with combining marks)
// and a number of code points, shown in a box of 40 by 5 characters. In each
// case and each widget, timed one after the other, every step followed by
// pending events and a repaint:
//   set          the text set into the empty box (setText / setPlainText)
//   ctrl_end     Ctrl+End, from the start
//   key_start    a letter typed at the start, 5 times (fewer once they have
//                taken a second): the slowest key
//   key_end      the same at the end
//   select_copy  select all, then copy
//   resize       the box made one column wider (caret at the end)
//   paste        select all and a short text pasted over everything
//   undo         undo of that paste: the whole text back
//   a11y_word    QAccessibleTextInterface::textAtOffset by word, and
//   a11y_line    by line, each at 5 offsets from 10% to 90% (fewer once they
//                have taken a second): the slowest
//   a11y_text    text() of 20 characters at those offsets: the slowest
//   a11y_caret   cursorPosition() with the caret in the middle: the slowest
// and the process's peak memory rise over the case, the text given to the
// widget (a std::u32string for the box, a QString for QPlainTextEdit)
// included.
//
// Each case runs in a child process of its own: a step that takes longer
// than its limit (--timeout, --set-timeout for set) is reported as
// "timeout", the child is killed, and a new child sets the text again
// (untimed) and carries on with the next step; "timeout*" says the step's
// preparation (the caret moved, say) did not finish. The child warms up on a
// short text of the same shape first, so that no figure pays for loading
// fonts. A widget that has spent --case-limit seconds on a case leaves its
// remaining steps out ("not_run"). Cases of more than --plain-max code
// points leave QPlainTextEdit out.
//
// Usage: scrivane_text_box_benchmark [--cases=Binary,CJK:1000000,...]
//          [--widgets=box,plain] [--steps=set,ctrl_end,...] [--timeout=10]
//          [--set-timeout=60] [--case-limit=90] [--plain-max=10000000]
//          [--json=FILE]
// A case is a shape's name with an optional :code_points; by default every
// shape at its default size (10M code points; the combining marks 1M on one
// letter) and Binary:100000000.

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include "bench/command_line.h"
#include "bench/corpus.h"
#include "bench/process_memory.h"
#include "ui/text_box.h"

namespace scrivane::bench {
namespace {

/* clang-format off */
constexpr std::array<std::string_view, 12> kSteps = {
    "set", "ctrl_end", "key_start", "key_end", "select_copy", "resize",
    "paste", "undo", "a11y_word", "a11y_line", "a11y_text", "a11y_caret",
};
/* clang-format on */

constexpr int kKeys = 5;
constexpr int kOffsets = 5;

struct Case {
  ShapeRow shape;
  std::size_t code_points;
  [[nodiscard]] std::string name() const {
    const std::size_t millions = code_points / 1'000'000;
    const std::string size = code_points % 1'000'000 <= 1 && millions > 0
                                 ? std::to_string(millions) + "M"
                                 : std::to_string(code_points);
    return std::string(shape.name) + "/" + size;
  }
};

std::optional<Case> parse_case(const std::string& item) {
  const std::size_t colon = item.find(':');
  const std::string name = item.substr(0, colon);
  for (const ShapeRow& row : kShapes) {
    if (row.name == name) {
      const std::size_t size = colon == std::string::npos
                                   ? row.default_code_points
                                   : std::strtoull(item.c_str() + colon + 1, nullptr, 10);
      return Case{row, std::max<std::size_t>(size, 2)};
    }
  }
  return std::nullopt;
}

struct Options {
  std::vector<Case> cases;
  std::vector<std::string> widgets = {"box", "plain"};
  std::vector<std::string> steps{kSteps.begin(), kSteps.end()};
  double timeout_s = 10;
  double set_timeout_s = 60;
  // Once a case has run this long in one widget, its steps still to come
  // are left out: each timeout costs a new child that sets the text again.
  double case_limit_s = 90;
  std::size_t plain_max = 10'000'000;
  std::string json;
  // In a child: the widget and the first step to run.
  bool child = false;
  std::size_t from = 0;
};

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(2);
}

Options parse_options(int argc, char** argv) {
  Options options;
  bool cases_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&arg](const char* key) -> const char* {
      const std::string prefix = std::string("--") + key + "=";
      return arg.rfind(prefix, 0) == 0 ? arg.c_str() + prefix.size() : nullptr;
    };
    if (const char* v = value("cases")) {
      cases_given = true;
      for (const std::string& item : split_list(v)) {
        const std::optional<Case> parsed = parse_case(item);
        if (!parsed) {
          usage_error("unknown case " + item);
        }
        options.cases.push_back(*parsed);
      }
    } else if (const char* v = value("widgets")) {
      options.widgets = split_list(v);
    } else if (const char* v = value("steps")) {
      options.steps = split_list(v);
      for (const std::string& step : options.steps) {
        if (std::find(kSteps.begin(), kSteps.end(), step) == kSteps.end()) {
          usage_error("unknown step " + step);
        }
      }
    } else if (const char* v = value("timeout")) {
      options.timeout_s = std::atof(v);
    } else if (const char* v = value("case-limit")) {
      options.case_limit_s = std::atof(v);
    } else if (const char* v = value("set-timeout")) {
      options.set_timeout_s = std::atof(v);
    } else if (const char* v = value("plain-max")) {
      options.plain_max = std::strtoull(v, nullptr, 10);
    } else if (const char* v = value("json")) {
      options.json = v;
    } else if (arg == "--child") {
      options.child = true;
    } else if (const char* v = value("from")) {
      options.from = std::strtoull(v, nullptr, 10);
    } else {
      usage_error("unknown argument " + arg);
    }
  }
  if (!cases_given) {
    for (const ShapeRow& row : kShapes) {
      options.cases.push_back({row, row.default_code_points});
    }
    options.cases.push_back({kShapes[0], 100'000'000});
  }
  return options;
}

// ---- The child: one widget, one case, the steps from --from on -----------

double elapsed_ms(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) * 1e-6;
}

// What a step needs of either widget, through its public interface only.
struct BoxSide {
  scrivane::TextBox widget;
  void set(std::u32string&& text) { widget.setText(std::move(text)); }
  void caret_to(double fraction) {
    // The store's size: text() would join a text held in pieces, which no
    // step of a user's asks for.
    const Position size = widget.textStore().size();
    const auto at = static_cast<Position>(static_cast<double>(size) * fraction);
    widget.setSelection(at, at);
  }
  void select_all_and_copy() {
    widget.selectAll();
    widget.copy();
  }
  void paste_over_all(std::u32string_view text) {
    widget.selectAll();
    widget.insertText(text);
  }
  void undo() { widget.undo(); }
  [[nodiscard]] std::size_t input_bytes(const std::u32string& text) const {
    return text.capacity() * sizeof(char32_t);
  }
};

struct PlainSide {
  QPlainTextEdit widget;
  QString input;
  void set(std::u32string&& text) {
    // Converted before the clock starts: the widget's own input is a
    // QString. The code points' copy is freed, as the box's is taken.
    input = QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
    std::u32string().swap(text);
  }
  void caret_to(double fraction) {
    QTextCursor cursor = widget.textCursor();
    const int size = widget.document()->characterCount() - 1;
    cursor.setPosition(static_cast<int>(static_cast<double>(size) * fraction));
    widget.setTextCursor(cursor);
  }
  void select_all_and_copy() {
    widget.selectAll();
    widget.copy();
  }
  void paste_over_all(std::u32string_view text) {
    widget.selectAll();
    widget.insertPlainText(QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())));
  }
  void undo() { widget.undo(); }
};

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void paint(QWidget& widget) {
  QCoreApplication::processEvents();
  widget.repaint();
}

// Runs `action` with the clock around it and its repaint; its time in ms.
template <typename Action>
double timed(QWidget& widget, Action&& action) {
  QElapsedTimer timer;
  timer.start();
  action();
  paint(widget);
  return elapsed_ms(timer);
}

template <typename Side>
class Child {
 public:
  Child(const Case& c, std::size_t from, std::vector<std::string> steps)
      : case_(c), from_(from), steps_(std::move(steps)) {}

  int run() {
    QWidget& w = side_.widget;
    if constexpr (std::is_same_v<Side, PlainSide>) {
      scrivane::TextBox reference;
      w.setFont(reference.font());
      w.setFixedSize(reference.sizeHint());
      side_.widget.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      side_.widget.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      side_.widget.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
      w.setFixedSize(w.sizeHint());
    }
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
      say("error the box was never shown");
      return 1;
    }
    w.activateWindow();
    w.setFocus();
    // The same steps on a short text of the same shape, untimed: fonts and
    // caches are loaded before the clock starts.
    for (std::size_t step = 0; step < kSteps.size(); ++step) {
      run_step(step, make_paragraph(case_.shape.shape, 200), false);
    }
    for (std::size_t step = 0; step < kSteps.size(); ++step) {
      const bool wanted = std::find(steps_.begin(), steps_.end(), kSteps[step]) != steps_.end();
      if (step == 0 || (step >= from_ && wanted)) {
        std::u32string text =
            step == 0 ? make_paragraph(case_.shape.shape, case_.code_points) : std::u32string();
        run_step(step, std::move(text), step >= from_);
        say("peak " + std::to_string(peak_rise()));
      }
    }
    say("end");
    return 0;
  }

 private:
  std::size_t peak_rise() const {
    const std::size_t peak = status_bytes("VmHWM:");
    return peak > baseline_ ? peak - baseline_ : 0;
  }

  void begin(std::string_view name, bool report) {
    if (report) {
      say("enter " + std::string(name));
    }
  }
  void clock_on(std::string_view name, bool report) {
    if (report) {
      say("timed " + std::string(name));
    }
  }
  void done(std::string_view name, bool report, double ms, double median_ms = -1) {
    if (report) {
      say("done " + std::string(name) + " " + std::to_string(ms) + " " +
          std::to_string(median_ms < 0 ? ms : median_ms));
    }
  }

  // Times up to `repeat` calls of action(i), fewer once they have taken a
  // second in all; the slowest and the median.
  template <typename Action>
  std::pair<double, double> slowest_and_median(int repeat, Action&& action) {
    std::vector<double> times;
    double total_ms = 0;
    for (int i = 0; i < repeat && total_ms < 1000; ++i) {
      QElapsedTimer timer;
      timer.start();
      action(i);
      times.push_back(elapsed_ms(timer));
      total_ms += times.back();
    }
    std::sort(times.begin(), times.end());
    return {times.back(), times[times.size() / 2]};
  }

  QAccessibleTextInterface* text_interface() {
    QAccessibleInterface* const widget = QAccessible::queryAccessibleInterface(&side_.widget);
    return widget != nullptr ? widget->textInterface() : nullptr;
  }

  void run_step(std::size_t step, std::u32string text, bool report) {
    QWidget& w = side_.widget;
    const std::string_view name = kSteps[step];
    begin(name, report);
    if (step == 0) {
      // The text, as the widget takes it; the rise of the peak is counted
      // from the resident set without it.
      side_.set(std::u32string());
      paint(w);
      if constexpr (std::is_same_v<Side, PlainSide>) {
        side_.set(std::move(text));
        baseline_ = reset_peak() - static_cast<std::size_t>(side_.input.capacity()) * 2;
        clock_on(name, report);
        const double ms = timed(w, [&] { side_.widget.setPlainText(side_.input); });
        side_.input = QString();
        done(name, report, ms);
      } else {
        baseline_ = reset_peak() - text.capacity() * sizeof(char32_t);
        clock_on(name, report);
        const double ms = timed(w, [&] { side_.set(std::move(text)); });
        done(name, report, ms);
      }
      pasted_ = false;
      return;
    }
    if (name == "ctrl_end") {
      side_.caret_to(0);
      paint(w);
      clock_on(name, report);
      done(name, report, timed(w, [&] { QTest::keyClick(&w, Qt::Key_End, Qt::ControlModifier); }));
    } else if (name == "key_start" || name == "key_end") {
      side_.caret_to(name == "key_start" ? 0 : 1);
      paint(w);
      clock_on(name, report);
      const auto [slowest, median] = slowest_and_median(kKeys, [&](int i) {
        QTest::keyClick(&w, static_cast<Qt::Key>(Qt::Key_A + i));
        paint(w);
      });
      done(name, report, slowest, median);
    } else if (name == "select_copy") {
      clock_on(name, report);
      done(name, report, timed(w, [&] { side_.select_all_and_copy(); }));
    } else if (name == "resize") {
      side_.caret_to(1);
      paint(w);
      clock_on(name, report);
      const int column = QFontMetrics(w.font()).horizontalAdvance(QLatin1Char('0'));
      done(name, report, timed(w, [&] { w.setFixedWidth(w.width() + column); }));
      w.setFixedWidth(w.width() - column);
      paint(w);
    } else if (name == "paste") {
      clock_on(name, report);
      done(name, report, timed(w, [&] { side_.paste_over_all(U"pasted over everything"); }));
      pasted_ = true;
    } else if (name == "undo") {
      if (!pasted_) {
        side_.paste_over_all(U"pasted over everything");
        paint(w);
      }
      clock_on(name, report);
      done(name, report, timed(w, [&] { side_.undo(); }));
      pasted_ = false;
    } else {
      // The accessibility calls, at offsets through the text (UTF-16 units,
      // as the interface counts them).
      QAccessibleTextInterface* const a11y = text_interface();
      if (a11y == nullptr) {
        if (report) {
          say("error no text interface");
        }
        return;
      }
      side_.caret_to(0.5);
      paint(w);
      const int count = a11y->characterCount();
      const auto offset = [count](int i) {
        return static_cast<int>(static_cast<double>(count) * (0.1 + 0.2 * i));
      };
      clock_on(name, report);
      int start = 0;
      int end = 0;
      std::pair<double, double> figures;
      if (name == "a11y_word" || name == "a11y_line") {
        const auto boundary =
            name == "a11y_word" ? QAccessible::WordBoundary : QAccessible::LineBoundary;
        figures = slowest_and_median(
            kOffsets, [&](int i) { (void)a11y->textAtOffset(offset(i), boundary, &start, &end); });
      } else if (name == "a11y_text") {
        figures = slowest_and_median(kOffsets,
                                     [&](int i) { (void)a11y->text(offset(i), offset(i) + 20); });
      } else {
        figures = slowest_and_median(kOffsets, [&](int) { (void)a11y->cursorPosition(); });
      }
      done(name, report, figures.first, figures.second);
    }
  }

  Side side_;
  Case case_;
  std::size_t from_;
  std::vector<std::string> steps_;
  std::size_t baseline_ = 0;
  bool pasted_ = false;
};

// ---- The parent: children, their time limits, the table ------------------

struct StepResult {
  // "12.345", "timeout", "timeout*", "crash", "not_run", "-"
  std::string shown = "-";
  double ms = -1;
  double median_ms = -1;
};

struct CaseResult {
  std::map<std::string, StepResult> steps;
  std::size_t peak = 0;
  std::string note;
};

// Runs one child from step `from`; fills `result` with what it said and
// returns the index of the step to go on from, or kSteps.size() when done.
std::size_t run_child(const std::string& self, const Options& options, const Case& c,
                      const std::string& widget, std::size_t from, CaseResult& result) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  std::string cases = "--cases=" + std::string(c.shape.name) + ":" + std::to_string(c.code_points);
  std::string widgets = "--widgets=" + widget;
  std::string from_arg = "--from=" + std::to_string(from);
  std::string child = "--child";
  std::string steps = "--steps=";
  for (const std::string& step : options.steps) {
    steps += step + ",";
  }
  std::vector<char*> args = {const_cast<char*>(self.c_str()),
                             child.data(),
                             cases.data(),
                             widgets.data(),
                             from_arg.data(),
                             steps.data(),
                             nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  if (!qEnvironmentVariableIsSet("SCRIVANE_BENCH_VERBOSE")) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, args.data(), environ) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);

  // The limit runs from the child's last word: the setting up of the child
  // and each step's preparation get the step's limit too.
  std::string pending;
  std::string current;  // the step entered and not done
  bool clocked = false;
  bool finished = false;
  bool timed_out = false;
  const double setup_limit = std::max(options.set_timeout_s, 60.0);
  double limit = setup_limit;
  QElapsedTimer since;
  since.start();
  while (!finished) {
    const double left_ms = limit * 1e3 - static_cast<double>(since.elapsed());
    if (left_ms <= 0) {
      timed_out = true;
      break;
    }
    pollfd fd{pipe_fds[0], POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(std::min(left_ms, 1e9)) + 1);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready == 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got <= 0) {
      break;  // the child ended
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t newline = pending.find('\n'); newline != std::string::npos;
         newline = pending.find('\n')) {
      std::istringstream line(pending.substr(0, newline));
      pending.erase(0, newline + 1);
      std::string word;
      line >> word;
      since.restart();
      if (word == "enter") {
        line >> current;
        clocked = false;
        limit = current == "set" ? options.set_timeout_s : options.timeout_s;
      } else if (word == "timed") {
        clocked = true;
      } else if (word == "done") {
        std::string name;
        StepResult step;
        line >> name >> step.ms >> step.median_ms;
        char shown[32];
        std::snprintf(shown, sizeof shown, "%.3f", step.ms);
        step.shown = shown;
        result.steps[name] = step;
        current.clear();
        limit = options.timeout_s;
      } else if (word == "peak") {
        std::size_t peak = 0;
        line >> peak;
        result.peak = std::max(result.peak, peak);
      } else if (word == "error") {
        std::string rest;
        std::getline(line, rest);
        result.note += rest;
      } else if (word == "end") {
        finished = true;
      }
    }
  }
  if (!finished) {
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(pipe_fds[0]);
  if (finished) {
    return kSteps.size();
  }
  if (current.empty() && result.steps.empty()) {
    // Still warming up on a short text of the shape: the text was never set.
    current = "set";
  }
  const auto index =
      static_cast<std::size_t>(std::find(kSteps.begin(), kSteps.end(), current) - kSteps.begin());
  if (index >= kSteps.size()) {
    result.note +=
        timed_out ? " (a child stopped answering between steps)" : " (a child ended between steps)";
    return kSteps.size();
  }
  result.steps[current].shown =
      timed_out ? (clocked ? "timeout" : "timeout*")
                : (WIFSIGNALED(status) ? "crash:" + std::to_string(WTERMSIG(status)) : "crash");
  // A step that the text cannot be set for leaves nothing to go on with.
  return index == 0 ? kSteps.size() : index + 1;
}

CaseResult run_case(const std::string& self, const Options& options, const Case& c,
                    const std::string& widget) {
  CaseResult result;
  // Steps that are not asked for still run, untimed, in the child (a later
  // one may rely on them): they are only left out of the table.
  std::size_t from = 0;
  QElapsedTimer spent;
  spent.start();
  while (from < kSteps.size()) {
    if (static_cast<double>(spent.elapsed()) > options.case_limit_s * 1e3) {
      for (; from < kSteps.size(); ++from) {
        result.steps[std::string(kSteps[from])].shown = "not_run";
      }
      result.note += " (not_run: the case's time, --case-limit, ran out)";
      break;
    }
    from = run_child(self, options, c, widget, from, result);
  }
  return result;
}

std::string json_string(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
    }
    quoted += c;
  }
  return quoted + "\"";
}

int run_parent(const std::string& self, const Options& options) {
  std::printf("%-26s %-12s %11s %11s %9s   (ms; keys and accessibility calls: the slowest)\n",
              "case", "step", "box", "plain", "plain/box");
  std::FILE* json = options.json.empty() ? nullptr : std::fopen(options.json.c_str(), "we");
  bool first_json = true;
  if (json != nullptr) {
    std::fputs("{\n  \"benchmarks\": [\n", json);
  }
  // A step that timed out is written with its limit as its time, a figure
  // it took at least, and its status.
  const auto json_row = [&](const std::string& name, double ms, double extra,
                            const char* extra_name, const std::string& status = "ok") {
    if (json == nullptr) {
      return;
    }
    if (status.rfind("timeout", 0) == 0) {
      ms = (name.ends_with("/set") ? options.set_timeout_s : options.timeout_s) * 1e3;
      extra = ms;
    } else if (ms < 0) {
      return;
    }
    std::fprintf(json,
                 "%s    {\"name\": %s, \"run_type\": \"iteration\", \"real_time\": %.6f, "
                 "\"time_unit\": \"ms\", \"%s\": %.6f, \"status\": %s}",
                 first_json ? "" : ",\n", json_string(name).c_str(), ms, extra_name, extra,
                 json_string(status).c_str());
    first_json = false;
  };
  const bool want_box =
      std::find(options.widgets.begin(), options.widgets.end(), "box") != options.widgets.end();
  const bool want_plain =
      std::find(options.widgets.begin(), options.widgets.end(), "plain") != options.widgets.end();
  for (const Case& c : options.cases) {
    const bool plain_here = want_plain && c.code_points <= options.plain_max;
    CaseResult box;
    CaseResult plain;
    if (want_box) {
      box = run_case(self, options, c, "box");
    }
    if (plain_here) {
      plain = run_case(self, options, c, "plain");
    }
    for (const std::string& step : options.steps) {
      const StepResult& b = box.steps[step];
      const StepResult& p = plain.steps[step];
      char ratio[32] = "-";
      if (b.ms > 0 && p.ms >= 0) {
        std::snprintf(ratio, sizeof ratio, "%.1f", p.ms / b.ms);
      }
      std::printf("%-26s %-12s %11s %11s %9s\n", c.name().c_str(), step.c_str(), b.shown.c_str(),
                  plain_here ? p.shown.c_str() : "skipped", ratio);
      const auto status = [](const StepResult& r) { return r.ms >= 0 ? "ok" : r.shown; };
      json_row("box/" + c.name() + "/" + step, b.ms, b.median_ms, "median_ms", status(b));
      if (plain_here) {
        json_row("plain/" + c.name() + "/" + step, p.ms, p.median_ms, "median_ms", status(p));
      }
    }
    // The goal for the box: twice the text as UTF-32, and 30 MB.
    const double goal_mb = 2.0 * static_cast<double>(c.code_points) * 4 / 1e6 + 30;
    char plain_mb[32] = "skipped";
    if (plain_here) {
      std::snprintf(plain_mb, sizeof plain_mb, "%.1f", static_cast<double>(plain.peak) / 1e6);
    }
    std::printf("%-26s %-12s %11.1f %11s %9s   (MB; goal for the box %.0f MB)%s%s\n",
                c.name().c_str(), "peak_rise", static_cast<double>(box.peak) / 1e6, plain_mb, "",
                goal_mb, box.note.c_str(), plain.note.c_str());
    std::fflush(stdout);
    json_row("box/" + c.name() + "/peak_rise", static_cast<double>(box.peak) / 1e6, goal_mb,
             "goal_mb");
    if (plain_here) {
      json_row("plain/" + c.name() + "/peak_rise", static_cast<double>(plain.peak) / 1e6, goal_mb,
               "goal_mb");
    }
  }
  if (json != nullptr) {
    std::fputs("\n  ]\n}\n", json);
    std::fclose(json);
  }
  if (want_plain) {
    std::printf("QPlainTextEdit is left out of cases above %zu code points (--plain-max).\n",
                options.plain_max);
  }
  return 0;
}

}  // namespace
}  // namespace scrivane::bench

int main(int argc, char** argv) {
  using namespace scrivane::bench;
  const Options options = parse_options(argc, argv);
  if (!options.child) {
    // A child that is killed must not take the parent with it through a
    // broken pipe.
    std::signal(SIGPIPE, SIG_IGN);
    return run_parent("/proc/self/exe", options);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  if (options.widgets.size() != 1 || options.cases.size() != 1) {
    usage_error("a child runs one widget and one case");
  }
  if (options.widgets[0] == "plain") {
    return Child<PlainSide>(options.cases[0], options.from, options.steps).run();
  }
  return Child<BoxSide>(options.cases[0], options.from, options.steps).run();
}

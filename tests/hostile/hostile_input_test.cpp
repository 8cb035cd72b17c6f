// Hostile input through Scrivane's window: pastes of tens of megabytes, a
// million tokens, one token of ten megabytes, failing tokens full of control
// characters and terminal escape sequences, and running out of memory in the
// middle of a conversion.
//
// Whatever the input, the program must go on running; the input box must
// keep exactly what it held; the output box must hold either the whole new
// result or exactly what it held before; and standard error must receive at
// most one short line that a terminal shows as it is. The buttons are clicked,
// so the reporting wrapper that the window binds to them is exercised too.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStringDecoder>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QWidget>

#include <unicode/uchar.h>

#include "tests/support/stderr_capture.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"
#include "ui/text_box.h"

#if defined(__SANITIZE_ADDRESS__)
#define SCRIVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCRIVANE_UNDER_ASAN 1
#endif
#endif

using namespace Qt::StringLiterals;
using scrivane::testing::StderrCapture;

namespace {

// The environment variable that makes the test binary run one scenario as a
// child process instead of the test suite.
constexpr char kChildVariable[] = "SCRIVANE_HOSTILE_CHILD";

// The longest diagnostic line accepted, in bytes: the prefix, the method,
// the codec's message with at most 40 characters of escaped input.
constexpr qsizetype kMaxDiagnosticBytes = 1024;

// Why `line` is not one short, printable line of UTF-8 ending in a line feed,
// or nothing when it is. Printable: no control, format, separator, private,
// surrogate or unassigned character, which could move the cursor, recolour
// the terminal, reorder the text or break the line.
std::optional<QString> fault_of_diagnostic(const QByteArray& line) {
  if (line.size() > kMaxDiagnosticBytes) {
    return QStringLiteral("longer than %1 bytes: %2").arg(kMaxDiagnosticBytes).arg(line.size());
  }
  if (!line.endsWith('\n') || line.count('\n') != 1) {
    return QStringLiteral("not exactly one line");
  }
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder(line.chopped(1));
  if (decoder.hasError()) {
    return QStringLiteral("not valid UTF-8");
  }
  for (const char32_t c : text.toUcs4()) {
    const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
    if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR ||
        type == U_PARAGRAPH_SEPARATOR || type == U_PRIVATE_USE_CHAR || type == U_SURROGATE ||
        type == U_UNASSIGNED || (u_isUWhiteSpace(static_cast<UChar32>(c)) && c != U' ')) {
      return QStringLiteral("holds the non-printing character U+%1")
          .arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
    }
  }
  return std::nullopt;
}

// The text a box holds, exactly.
QString content_of(const scrivane::TextBox& box) {
  return scrivane::to_qstring(box.text());
}

// One panel of the window, found by object name.
struct Panel {
  scrivane::TextBox* input;
  QComboBox* method;
  QPushButton* button;
  scrivane::TextBox* output;
};

template <typename T>
T* find(const QWidget& root, const char* name) {
  return root.findChild<T*>(QString::fromLatin1(name));
}

// The panel of the Encoding or the Decoding tab, which is made the current
// tab.
Panel find_panel(QWidget& root, bool encoding) {
  if (auto* const notebook = find<QTabWidget>(root, "notebook")) {
    notebook->setCurrentIndex(encoding ? 0 : 1);
  }
  if (encoding) {
    return {find<scrivane::TextBox>(root, "input_entry"), find<QComboBox>(root, "encode_choice"),
            find<QPushButton>(root, "encode_button"), find<scrivane::TextBox>(root, "result_text")};
  }
  return {find<scrivane::TextBox>(root, "decode_entry"), find<QComboBox>(root, "decode_choice"),
          find<QPushButton>(root, "decode_button"),
          find<scrivane::TextBox>(root, "decoded_text_widget")};
}

// What one click of a panel's button did.
struct Click {
  QByteArray diagnostic;    // what standard error received
  QString status;           // what the status bar shows after it
  bool input_kept = false;  // the input box holds what it held before
};

// Puts `input` into the panel's input box the way a paste lands there (at
// once, not key by key) and `method` into its method box.
void fill(const Panel& panel, const QString& input, const QString& method) {
  panel.input->setText(scrivane::to_text(input));
  panel.method->setCurrentText(method);
}

// Clicks the panel's button.
Click click(const Panel& panel) {
  const QString before = content_of(*panel.input);
  StderrCapture capture;
  QTest::mouseClick(panel.button, Qt::LeftButton);
  Click click;
  click.diagnostic = QByteArray::fromStdString(capture.bytes());
  // The status bar's message, as assistive tools read it.
  if (auto* const message =
          panel.button->window()->findChild<QWidget*>(QStringLiteral("status_message"))) {
    click.status = QAccessible::queryAccessibleInterface(message)->text(QAccessible::Name);
  }
  click.input_kept = content_of(*panel.input) == before;
  return click;
}

Click convert(const Panel& panel, const QString& input, const QString& method) {
  fill(panel, input, method);
  return click(panel);
}

// Repeats `piece` until the text is `length` long.
QString repeated(QStringView piece, qsizetype length) {
  QString text;
  text.reserve(length);
  while (text.size() + piece.size() <= length) {
    text += piece;
  }
  text += piece.left(length - text.size());
  return text;
}

// ---------------------------------------------------------------------------
// The allocation-failure scenario, run in a child process whose address
// space is limited, so that the conversion runs out of memory while the
// window and the rest of the program have what they need.

// The child's own checks; a failure is printed and ends it with status 1.
#define CHILD_CHECK(condition)                                                  \
  do {                                                                          \
    if (!(condition)) {                                                         \
      std::printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::fflush(stdout);                                                      \
      return 1;                                                                 \
    }                                                                           \
  } while (false)

// The bytes of address space the process holds now.
std::optional<rlim_t> address_space_in_use() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  bool ok = false;
  const qulonglong pages = statm.readAll().split(' ').value(0).toULongLong(&ok);
  if (!ok) {
    return std::nullopt;
  }
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// What a conversion under the limit must end in.
enum class Outcome { fails, either, succeeds };

// Runs Binary encoding of a text of `characters` characters with `headroom`
// bytes of address space left beyond what the window holds with the text in
// its input box. Then the output box must hold the previous result and
// standard error must say "out of memory", or the box must hold the whole
// new result and standard error nothing.
int run_allocation_failure_child(qsizetype characters, rlim_t headroom, Outcome outcome) {
  // Standard error is for the program's diagnostics alone: the toolkit's
  // own messages (the offscreen platform's warnings when the window's
  // minimum size changes) go to standard output.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
    std::printf("%s\n", qPrintable(message));
  });
  const std::unique_ptr<QWidget> root = scrivane::build_main_window();
  root->show();
  CHILD_CHECK(QTest::qWaitForWindowExposed(root.get()));
  const Panel panel = find_panel(*root, true);

  const Click first = convert(panel, QStringLiteral("abc"), QStringLiteral("Binary"));
  CHILD_CHECK(first.diagnostic.isEmpty());
  const QString previous = QStringLiteral("01100001 01100010 01100011");
  CHILD_CHECK(content_of(*panel.output) == previous);

  // Lines of text; the Binary form is one line of nine characters for each.
  const QString input =
      repeated(u"Scrivane, Scrivane, Scrivane, Scrivane, Scrivane, Scrivane.\n", characters);
  QString expected;
  if (outcome != Outcome::fails) {
    expected.reserve(9 * characters);
    for (const QChar c : QStringView(input).chopped(1)) {
      expected += QString::number(c.unicode(), 2).rightJustified(8, QLatin1Char('0'));
      expected += QLatin1Char(' ');
    }
    expected.chop(1);
  }
  fill(panel, input, QStringLiteral("Binary"));

  const std::optional<rlim_t> in_use = address_space_in_use();
  CHILD_CHECK(in_use.has_value());
  rlimit limit{*in_use + headroom, RLIM_INFINITY};
  CHILD_CHECK(::setrlimit(RLIMIT_AS, &limit) == 0);
  const Click converted = click(panel);
  limit.rlim_cur = RLIM_INFINITY;
  CHILD_CHECK(::setrlimit(RLIMIT_AS, &limit) == 0);

  std::printf("diagnostic: %s\n", converted.diagnostic.constData());
  CHILD_CHECK(converted.input_kept);
  const QString output = content_of(*panel.output);
  if (converted.diagnostic.isEmpty()) {
    CHILD_CHECK(outcome != Outcome::fails);
    CHILD_CHECK(output.size() == expected.size());
    CHILD_CHECK(output == expected);
  } else {
    CHILD_CHECK(outcome != Outcome::succeeds);
    CHILD_CHECK(converted.diagnostic == "scrivane: Binary encoding failed: out of memory\n");
    CHILD_CHECK(output == previous);
  }

  // The window goes on working, under the limit again.
  limit.rlim_cur = *in_use + headroom;
  CHILD_CHECK(::setrlimit(RLIMIT_AS, &limit) == 0);
  const Click after = convert(panel, QStringLiteral("xyz"), QStringLiteral("Caesar"));
  CHILD_CHECK(after.diagnostic.isEmpty());
  CHILD_CHECK(content_of(*panel.output) == QStringLiteral("abc"));
  std::printf("the window kept its content and went on working\n");
  return 0;
}

}  // namespace

class HostileInputTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void huge_paste_failing_at_its_last_token();
  void million_tokens_data();
  void million_tokens();
  void one_huge_token_data();
  void one_huge_token();
  void control_characters_in_a_failing_token_data();
  void control_characters_in_a_failing_token();
  void running_out_of_memory_data();
  void running_out_of_memory();

 private:
  std::unique_ptr<QWidget> root_;
};

void HostileInputTest::init() {
  root_ = scrivane::build_main_window();
  root_->show();
  QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
}

void HostileInputTest::cleanup() {
  root_.reset();
}

// Checks a click that must have failed: one printable line starting with
// `prefix`, the same line in the status bar without the program's name, the
// input and the previous output kept.
#define CHECK_FAILED(click, panel, previous_output, prefix)                                  \
  do {                                                                                       \
    QVERIFY2(!fault_of_diagnostic((click).diagnostic).has_value(),                           \
             qPrintable(fault_of_diagnostic((click).diagnostic).value_or(QString()) + ": " + \
                        QString::fromUtf8((click).diagnostic.left(200))));                   \
    QVERIFY2((click).diagnostic.startsWith(prefix), (click).diagnostic.constData());         \
    QCOMPARE((click).status, QString::fromUtf8((click).diagnostic.mid(10).chopped(1)));      \
    QVERIFY((click).input_kept);                                                             \
    QVERIFY(content_of(*(panel).output) == (previous_output));                               \
  } while (false)

void HostileInputTest::huge_paste_failing_at_its_last_token() {
  const Panel panel = find_panel(*root_, false);
  const Click first = convert(panel, QStringLiteral("01000001"), QStringLiteral("Binary"));
  QVERIFY(first.diagnostic.isEmpty());
  QCOMPARE(content_of(*panel.output), QStringLiteral("A"));

  // 50 MB of valid tokens in lines of eight and, last, a digit that Binary
  // does not have. (On a single line, the toolkit alone would spend many
  // seconds laying the paste out, which says nothing about the program.)
  constexpr qsizetype kTokens = 50'000'000 / 9;
  QString input = repeated(
      u"01010011 01100011 01110010 01101001 01110110 01100001 01101110 01100101\n", kTokens * 9);
  input += QLatin1Char('2');
  const Click click = convert(panel, input, QStringLiteral("Binary"));
  const QByteArray where = "token " + QByteArray::number(kTokens + 1) + " of " +
                           QByteArray::number(kTokens + 1) + ", \"2\"";
  CHECK_FAILED(click, panel, QStringLiteral("A"), "scrivane: Binary decoding failed: " + where);

  const Click after = convert(panel, QStringLiteral("01000010"), QStringLiteral("Binary"));
  QVERIFY(after.diagnostic.isEmpty());
  QCOMPARE(content_of(*panel.output), QStringLiteral("B"));
}

void HostileInputTest::million_tokens_data() {
  QTest::addColumn<bool>("encoding");
  QTest::addColumn<QString>("method");
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("expected");

  constexpr int kTokens = 1'000'000;
  // Hexadecimal tokens of every length and plane, between white space of
  // every kind the decoders split at.
  const QString hex_tokens[] = {u"41"_s, u"e9"_s, u"4E2D"_s, u"1f600"_s, u"0x7A"_s, u"+20"_s};
  const QString hex_values[] = {u"A"_s, u"\u00E9"_s, u"\u4E2D"_s, u"\U0001F600"_s, u"z"_s, u" "_s};
  const QString separators[] = {u" "_s,      u"\t"_s,   u"\n"_s, u"\u3000"_s,
                                u"\u00A0"_s, u"\r\n"_s, u"  "_s};
  QString hex_input;
  QString hex_expected;
  for (int i = 0; i < kTokens; ++i) {
    hex_input += hex_tokens[i % std::size(hex_tokens)];
    hex_input += separators[i % std::size(separators)];
    hex_expected += hex_values[i % std::size(hex_values)];
  }
  QTest::newRow("decoding Hexadecimal") << false << "Hexadecimal" << hex_input << hex_expected;

  const QString plain = repeated(u"Ab\u00E9\u4E2D\U0001F600z", 1'200'000);
  QString binary;
  for (const char32_t c : plain.toUcs4()) {
    if (!binary.isEmpty()) {
      binary += QLatin1Char(' ');
    }
    binary += QString::number(c, 2).rightJustified(8, QLatin1Char('0'));
  }
  QTest::newRow("encoding Binary") << true << "Binary" << plain << binary;

  // Four groups in each piece of fourteen characters; the last "/" is a
  // group too and gives the last space.
  const QString morse = repeated(u"... --- ... / ", 14 * kTokens / 4);
  const QString sos = repeated(u"SOS ", kTokens);
  QTest::newRow("decoding Morse") << false << "Morse" << morse << sos;
}

void HostileInputTest::million_tokens() {
  QFETCH(bool, encoding);
  QFETCH(QString, method);
  QFETCH(QString, input);
  QFETCH(QString, expected);
  const Panel panel = find_panel(*root_, encoding);
  const Click click = convert(panel, input, method);
  QVERIFY2(click.diagnostic.isEmpty(), click.diagnostic.constData());
  QCOMPARE(click.status, QString());
  QVERIFY(click.input_kept);
  const QString output = content_of(*panel.output);
  QCOMPARE(output.size(), expected.size());
  QVERIFY(output == expected);
}

void HostileInputTest::one_huge_token_data() {
  QTest::addColumn<bool>("encoding");
  QTest::addColumn<QString>("method");
  QTest::addColumn<QString>("input");
  // The whole result, or nothing when the conversion must fail.
  QTest::addColumn<std::optional<QString>>("expected");
  QTest::addColumn<QByteArray>("diagnostic");  // how the failure starts

  constexpr qsizetype kSize = 10'000'000;
  using Expected = std::optional<QString>;
  QTest::newRow("Binary, leading zeros")
      << false << "Binary" << repeated(u"0", kSize - 7) + u"1000001"_s << Expected(u"A"_s)
      << QByteArray();
  QTest::newRow("Hexadecimal, far above U+10FFFF")
      << false << "Hexadecimal" << u"1"_s + repeated(u"0", kSize - 1) << Expected()
      << QByteArray("scrivane: Hexadecimal decoding failed: token 1 of 1, \"10000");
  QTest::newRow("Hexadecimal, bad last digit")
      << false << "Hexadecimal" << repeated(u"0", kSize - 1) + u"G"_s << Expected()
      << QByteArray("scrivane: Hexadecimal decoding failed: token 1 of 1, \"0000");
  QTest::newRow("Base64") << false << "Base64" << repeated(u"U2NyaXZh", kSize)
                          << Expected(repeated(u"Scriva", kSize / 8 * 6)) << QByteArray();
  QTest::newRow("Base64, cut short")
      << false << "Base64" << repeated(u"U2NyaXZh", kSize - 1) << Expected()
      << QByteArray("scrivane: Base64 decoding failed: ");
  QTest::newRow("Morse, no such code")
      << false << "Morse" << repeated(u".", kSize) << Expected(QString()) << QByteArray();
}

void HostileInputTest::one_huge_token() {
  QFETCH(bool, encoding);
  QFETCH(QString, method);
  QFETCH(QString, input);
  QFETCH(std::optional<QString>, expected);
  QFETCH(QByteArray, diagnostic);
  const Panel panel = find_panel(*root_, encoding);
  const QString previous = QStringLiteral("what the box held before");
  panel.output->setText(scrivane::to_text(previous));

  const Click click = convert(panel, input, method);
  if (expected) {
    QVERIFY2(click.diagnostic.isEmpty(), click.diagnostic.constData());
    QVERIFY(click.input_kept);
    const QString output = content_of(*panel.output);
    QCOMPARE(output.size(), expected->size());
    QVERIFY(output == *expected);
  } else {
    CHECK_FAILED(click, panel, previous, diagnostic);
  }
}

void HostileInputTest::control_characters_in_a_failing_token_data() {
  QTest::addColumn<QString>("method");
  QTest::addColumn<QString>("input");
  QTest::addColumn<QByteArray>("diagnostic");  // how the failure starts
  QTest::addColumn<QByteArray>("escape");      // a part of the token as the line shows it

  // Clears the screen, recolours it, sets the terminal's title, rings the
  // bell, backs up over the line, and reorders what follows (C1 CSI, right-
  // to-left override, isolate, zero-width space, byte order mark, a tag
  // character, a lone surrogate and a noncharacter). None of these is white
  // space, so all stay in one token.
  const QString hostile =
      u"\x1b[2J\x1b[31mRED\x1b]0;owned\x07\x08\x08\x7f\x00\u009b1m\u202e\u2066\u200b\uFEFF\U000E0001"_s +
      QChar(0xD800) + u"\uFFFE!"_s;
  QTest::newRow("Hexadecimal, first token")
      << "Hexadecimal" << hostile
      << QByteArray("scrivane: Hexadecimal decoding failed: token 1 of 1")
      << QByteArray("\\u{1B}[2J\\u{1B}[31mRED");
  QTest::newRow("Binary, third of four tokens")
      << "Binary" << u"01000001 0b1\t"_s + hostile + u"\n01000010"_s
      << QByteArray("scrivane: Binary decoding failed: token 3 of 4") << QByteArray("\\u{1B}");
  QTest::newRow("Binary, a long token of them")
      << "Binary" << u"01000001 "_s + repeated(hostile, 100'000 * hostile.size())
      << QByteArray("scrivane: Binary decoding failed: token 2 of 2") << QByteArray("...\"");
  QTest::newRow("Base64, escapes between letters")
      << "Base64" << u"\x1b[2JY"_s + hostile + u"Q"_s
      << QByteArray("scrivane: Base64 decoding failed: ") << QByteArray();
}

void HostileInputTest::control_characters_in_a_failing_token() {
  QFETCH(QString, method);
  QFETCH(QString, input);
  QFETCH(QByteArray, diagnostic);
  QFETCH(QByteArray, escape);
  const Panel panel = find_panel(*root_, false);
  const QString previous = QStringLiteral("before");
  panel.output->setText(scrivane::to_text(previous));

  const Click click = convert(panel, input, method);
  CHECK_FAILED(click, panel, previous, diagnostic);
  QVERIFY2(click.diagnostic.contains(escape), click.diagnostic.constData());
}

void HostileInputTest::running_out_of_memory_data() {
  QTest::addColumn<int>("characters");
  QTest::addColumn<int>("headroom");  // in MB
  QTest::addColumn<QString>("outcome");

  // 24 million characters are 96 MB as text; their Binary form would need
  // 864 MB more.
  QTest::newRow("in the codec") << 24'000'000 << 400 << "fails";
  // Two million characters become 18 million, 144 MB as text and 36 MB in
  // the box, and the toolkit lays the one line out: the memory runs out at
  // some step of showing it.
  for (const int headroom : {120, 150, 200, 250, 300}) {
    QTest::addRow("while showing the result, %d MB left", headroom)
        << 2'000'000 << headroom << "either";
  }
  QTest::newRow("with room enough") << 2'000'000 << 4000 << "succeeds";
}

void HostileInputTest::running_out_of_memory() {
#ifdef SCRIVANE_UNDER_ASAN
  QSKIP(
      "AddressSanitizer reserves terabytes of address space and ends the process on a failed "
      "allocation, so a limited address space cannot be tested under it");
#endif
  QFETCH(int, characters);
  QFETCH(int, headroom);
  QFETCH(QString, outcome);
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildVariable),
                     QStringLiteral("%1:%2:%3").arg(characters).arg(headroom).arg(outcome));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {});
  QVERIFY(child.waitForStarted());
  QVERIFY2(child.waitForFinished(240'000), "the child did not finish");
  const QByteArray output = child.readAll();
  QVERIFY2(child.exitStatus() == QProcess::NormalExit,
           qPrintable("the child crashed: " + QString::fromUtf8(output)));
  QVERIFY2(child.exitCode() == 0, output.constData());
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (const char* scenario = std::getenv(kChildVariable)) {
    // CHARACTERS:HEADROOM_MB:OUTCOME
    const QStringList fields = QString::fromLatin1(scenario).split(QLatin1Char(':'));
    const QStringList outcomes = {u"fails"_s, u"either"_s, u"succeeds"_s};
    if (fields.size() != 3 || !outcomes.contains(fields[2])) {
      std::printf("unknown scenario %s\n", scenario);
      return 2;
    }
    return run_allocation_failure_child(fields[0].toLongLong(),
                                        static_cast<rlim_t>(fields[1].toULongLong()) << 20,
                                        static_cast<Outcome>(outcomes.indexOf(fields[2])));
  }
  HostileInputTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "hostile_input_test.moc"

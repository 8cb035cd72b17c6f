// Scrivane's main window: two tabs, "Encoding" and "Decoding", each a panel
// of an input box, a method box, a button and an output box.
//
// Every widget carries an object name by which the handlers, the tests and
// assistive tools find it: `root`, `notebook`, `encode_frame` with
// `input_label`, `input_entry`, `encode_choice`, `encode_button`,
// `result_label`, `result_text`, and `decode_frame` with `decode_label`,
// `decode_entry`, `decode_choice`, `decode_button`, `decoded_label`,
// `decoded_text_widget`.

#ifndef SCRIVANE_UI_MAIN_WINDOW_H_
#define SCRIVANE_UI_MAIN_WINDOW_H_

#include <memory>

#include <QWidget>

namespace scrivane {

// Builds `root`, the top-level window titled "Scrivane", with both panels,
// both method boxes filled from `method_names()` and showing "Binary", and
// each button bound to its handler through `run_reporting`. The caller shows
// the window; destroying it destroys every widget.
[[nodiscard]] std::unique_ptr<QWidget> build_main_window();

// The handlers of the two buttons. Each reads its panel's input box, trims
// white space from both ends, reads the text its method box shows, runs the
// dispatch and replaces the whole content of the panel's output box with the
// result. They touch no other widget and catch nothing: a `ConversionError`
// leaves the output box as it was and passes to the caller.
void encode_text(QWidget& root);
void decode_text(QWidget& root);

enum class Direction { encoding, decoding };

// Runs `handler(root)` and reports anything it throws as one line on standard
// error, naming the method that the panel's method box shows:
//   scrivane: Hexadecimal decoding failed: token 1 of 1, "zz", is not ...
// A `std::bad_alloc` is reported as "out of memory" without allocating.
// Nothing escapes, so the event loop carries on with the window as it is.
void run_reporting(QWidget& root, Direction direction, void (*handler)(QWidget&)) noexcept;

}  // namespace scrivane

#endif  // SCRIVANE_UI_MAIN_WINDOW_H_

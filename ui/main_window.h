// Scrivane's main window: two tabs, "Encoding" and "Decoding", each a panel
// of an input box, a method box, a button and an output box.
//
// Every widget carries an object name by which the handlers, the tests and
// assistive tools find it: `root`, `notebook`, `encode_frame` with
// `input_label`, `input_entry`, `encode_choice`, `encode_button`,
// `result_label`, `result_text`, and `decode_frame` with `decode_label`,
// `decode_entry`, `decode_choice`, `decode_button`, `decoded_label`,
// `decoded_text_widget`; below the notebook, `status_bar` with its
// `status_message` and `status_announcer`, which takes no room and tells
// assistive tools the outcome of each conversion. Each method box is labelled
// for assistive tools by a label that is never shown, `encode_choice_label`
// and `decode_choice_label`.

#ifndef SCRIVANE_UI_MAIN_WINDOW_H_
#define SCRIVANE_UI_MAIN_WINDOW_H_

#include <memory>

#include <QWidget>

namespace scrivane {

// Builds `root`, the top-level window titled "Scrivane", with both panels,
// both method boxes filled from `method_names()` and showing "Binary", each
// button bound to its handler through `run_reporting` and pressed by Space,
// Return or Enter, an empty status bar, and Ctrl+PageDown, Ctrl+PageUp,
// Ctrl+Tab and Ctrl+Shift+Tab switching tabs from anywhere in the window.
// The caller shows the window; destroying it destroys every widget.
[[nodiscard]] std::unique_ptr<QWidget> build_main_window();

// The handlers of the two buttons. Each reads its panel's input box, trims
// white space from both ends, reads the text its method box shows, runs the
// dispatch, replaces the whole content of the panel's output box with the
// result and announces the result to assistive tools without moving the
// focus: all of a short one, the start and the length of a long one. They
// change no other widget and catch nothing: a `ConversionError` leaves the
// output box as it was and passes to the caller.
void encode_text(QWidget& root);
void decode_text(QWidget& root);

enum class Direction { encoding, decoding };

// Runs `handler(root)` under the wait cursor and reports anything it throws
// as one line on standard error, naming the method that the panel's method
// box shows:
//   scrivane: Hexadecimal decoding failed: token 1 of 1, "zz", is not ...
// A `std::bad_alloc` is reported as "out of memory" without allocating. The
// same line without "scrivane: " becomes the status bar's message, which is
// announced to assistive tools; every run clears the message of the one
// before. Nothing escapes, so the event loop carries on with the window as
// it is, and the cursor is restored whatever happened.
void run_reporting(QWidget& root, Direction direction, void (*handler)(QWidget&)) noexcept;

}  // namespace scrivane

#endif  // SCRIVANE_UI_MAIN_WINDOW_H_

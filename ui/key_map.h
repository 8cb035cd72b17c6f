// The keys of a text box: which standard key sequence moves the caret or
// edits the text, as one table read both when a key is pressed and when the
// window asks whether a key is a shortcut of its own.

#ifndef SCRIVANE_UI_KEY_MAP_H_
#define SCRIVANE_UI_KEY_MAP_H_

#include <optional>

class QKeyEvent;

namespace scrivane {

// What a key does to the caret or the text.
enum class KeyCommand {
  // Moves: with KeyAction::select the anchor stays where it is.
  next_character,
  previous_character,
  next_word,
  previous_word,
  start_of_line,
  end_of_line,
  start_of_paragraph,
  end_of_paragraph,
  start_of_text,
  end_of_text,
  next_line,
  previous_line,
  next_page,
  previous_page,
  // Edits and the clipboard.
  select_all,
  copy,
  cut,
  paste,
  undo,
  redo,
  delete_previous_character,
  delete_next_character,
  delete_end_of_word,
  delete_start_of_word,
  delete_end_of_line,
  insert_paragraph_separator,
  insert_line_separator,
};

struct KeyAction {
  KeyCommand command;
  bool select = false;  // a move that extends the selection
};

// The command of `event`, or nullopt when the key is none of the box's
// editing keys (it may still type text: see typed_text_key).
[[nodiscard]] std::optional<KeyAction> key_action(const QKeyEvent& event);

// Whether `event` types its text into the box: it carries text, is no
// shortcut (Control without Alt; Control with Alt can be AltGr, which
// types) and none of the control characters that keys stand for.
[[nodiscard]] bool typed_text_key(const QKeyEvent& event);

}  // namespace scrivane

#endif  // SCRIVANE_UI_KEY_MAP_H_

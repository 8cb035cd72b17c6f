// The undo history of a text box: the edits made to its text, grouped into
// the steps that one Undo takes back, with typing merged as a
// QTextDocument merges it.

#ifndef SCRIVANE_UI_EDIT_HISTORY_H_
#define SCRIVANE_UI_EDIT_HISTORY_H_

#include <cstddef>
#include <string>
#include <vector>

#include "ui/text_store.h"

namespace scrivane {

// One change of the text: `removed` at `at` was replaced by `inserted`,
// both sharing the blocks of the store they came from, so that a step that
// replaced a long text holds that text's block, not a copy of it, and
// Undo gives the block back whole (with the text's indexes when it was all
// of it).
struct Edit {
  Position at = 0;
  SharedText removed;
  SharedText inserted;
};

// What made an edit, for merging: characters typed one after another are
// one step, and so are repeated Backspaces and repeated Deletes.
enum class EditKind { other, typing, backspace, deletion };

// What one Undo takes back: its edits in the order they were made, and the
// selection before the first of them.
struct UndoStep {
  std::vector<Edit> edits;
  Position cursor_before = 0;
  Position anchor_before = 0;
  EditKind kind = EditKind::other;
};

class EditHistory {
 public:
  // Records `edit`, made when the selection ran from `anchor_before` to
  // `cursor_before`. Redoable steps are dropped. Within a group the edit
  // joins the group's step; otherwise it merges into the last step when
  // it continues it (see EditKind) and nothing broke the merge since.
  void record(Edit edit, EditKind kind, Position cursor_before, Position anchor_before);

  // Edits recorded from begin_group() to the matching end_group() are one
  // step, as a drag that moves text (a removal and an insertion).
  void begin_group();
  void end_group();

  // The next edit starts a step of its own: the caret moved, or the text
  // changed some other way.
  void break_merge() noexcept { merge_allowed_ = false; }

  [[nodiscard]] bool can_undo() const noexcept { return done_ > 0; }
  [[nodiscard]] bool can_redo() const noexcept { return done_ < steps_.size(); }

  // The step that Undo takes back (apply the reverse of its edits, last
  // first) or Redo makes again (its edits, first first), and marks it so;
  // nullptr when there is none. Valid until the history next changes.
  const UndoStep* undo();
  const UndoStep* redo();

  void clear();

 private:
  std::vector<UndoStep> steps_;
  std::size_t done_ = 0;  // steps [0, done_) are done
  bool merge_allowed_ = false;
  int group_depth_ = 0;
  bool group_open_ = false;  // the group's step has been started
};

}  // namespace scrivane

#endif  // SCRIVANE_UI_EDIT_HISTORY_H_

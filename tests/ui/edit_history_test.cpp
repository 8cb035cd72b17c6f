// Tests of the undo history on its own: which edits become one step, and
// that what Undo and Redo hand back rebuilds the text exactly.

#include "ui/edit_history.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace scrivane {
namespace {

// A text with its history, edited the way the box edits: record, then apply.
struct Edited {
  explicit Edited(std::u32string start) : text(std::move(start)) {}

  std::u32string text;
  EditHistory history;

  void edit(Position at, Position count, const std::u32string& inserted, EditKind kind) {
    Edit edit{at, text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(count)),
              inserted};
    text.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(count), inserted);
    history.record(std::move(edit), kind, 0, 0);
  }
  bool undo() {
    const UndoStep* step = history.undo();
    if (step == nullptr) {
      return false;
    }
    // Last edit first.
    for (std::size_t i = step->edits.size(); i-- > 0;) {
      const Edit& e = step->edits[i];
      text.replace(static_cast<std::size_t>(e.at), e.inserted.size(), e.removed);
    }
    return true;
  }
  bool redo() {
    const UndoStep* step = history.redo();
    if (step == nullptr) {
      return false;
    }
    for (const Edit& e : step->edits) {
      text.replace(static_cast<std::size_t>(e.at), e.removed.size(), e.inserted);
    }
    return true;
  }
};

TEST(EditHistory, MergesKeysOfOneKindThatContinueEachOther) {
  // From "abcdef", caret after "d": typing inserts "x", Backspace removes
  // the code point before, Delete the one at the place.
  const std::u32string start = U"abcdef";
  Edited typed(start);
  typed.edit(4, 0, U"x", EditKind::typing);
  typed.edit(5, 0, U"y", EditKind::typing);
  typed.edit(6, 0, U"z", EditKind::typing);
  EXPECT_EQ(typed.text, U"abcdxyzef");
  ASSERT_TRUE(typed.undo());
  EXPECT_EQ(typed.text, start);
  EXPECT_FALSE(typed.history.can_undo());

  Edited erased(start);
  erased.edit(3, 1, U"", EditKind::backspace);
  erased.edit(2, 1, U"", EditKind::backspace);
  erased.edit(1, 1, U"", EditKind::backspace);
  EXPECT_EQ(erased.text, U"aef");
  ASSERT_TRUE(erased.undo());
  EXPECT_EQ(erased.text, start);
  EXPECT_FALSE(erased.history.can_undo());

  Edited deleted(start);
  deleted.edit(1, 1, U"", EditKind::deletion);
  deleted.edit(1, 1, U"", EditKind::deletion);
  EXPECT_EQ(deleted.text, U"adef");
  ASSERT_TRUE(deleted.undo());
  EXPECT_EQ(deleted.text, start);
  EXPECT_FALSE(deleted.history.can_undo());
}

TEST(EditHistory, KeepsStepsApartThatDoNotContinue) {
  Edited e(U"abcdef");
  e.edit(1, 0, U"x", EditKind::typing);
  e.edit(5, 0, U"y", EditKind::typing);    // typed elsewhere
  e.edit(6, 1, U"", EditKind::backspace);  // a Backspace after typing
  e.history.break_merge();                 // the caret moved
  e.edit(6, 0, U"z", EditKind::typing);
  e.edit(7, 0, U"w", EditKind::other);  // a paste
  const std::vector<std::u32string> back = {U"axbcdyzf", U"axbcdyf", U"axbcdyef", U"axbcdef",
                                            U"abcdef"};
  for (const std::u32string& text : back) {
    ASSERT_TRUE(e.undo());
    EXPECT_EQ(e.text, text);
  }
  EXPECT_FALSE(e.undo());
}

TEST(EditHistory, AGroupIsOneStepAndRedoRebuildsIt) {
  Edited e(U"one two three");
  // A drag that moves "two " to the end: a removal and an insertion.
  e.history.begin_group();
  e.edit(4, 4, U"", EditKind::other);
  e.edit(9, 0, U" two", EditKind::typing);
  e.history.end_group();
  e.edit(13, 0, U"!", EditKind::typing);  // does not merge into the group
  EXPECT_EQ(e.text, U"one three two!");
  ASSERT_TRUE(e.undo());
  EXPECT_EQ(e.text, U"one three two");
  ASSERT_TRUE(e.undo());
  EXPECT_EQ(e.text, U"one two three");
  ASSERT_TRUE(e.redo());
  EXPECT_EQ(e.text, U"one three two");
  ASSERT_TRUE(e.redo());
  EXPECT_EQ(e.text, U"one three two!");
  EXPECT_FALSE(e.redo());
}

TEST(EditHistory, AnEditAfterUndoDropsWhatCouldBeRedone) {
  Edited e(U"ab");
  e.edit(2, 0, U"c", EditKind::other);
  ASSERT_TRUE(e.undo());
  e.edit(0, 0, U"z", EditKind::other);
  EXPECT_FALSE(e.history.can_redo());
  ASSERT_TRUE(e.undo());
  EXPECT_EQ(e.text, U"ab");
}

}  // namespace
}  // namespace scrivane

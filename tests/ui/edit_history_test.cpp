// Tests of the undo history on its own: which edits become one step, and
// that what Undo and Redo hand back rebuilds the text exactly.

#include "ui/edit_history.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ui/text_store.h"

namespace scrivane {
namespace {

// A text with its history, edited the way the box edits: the store gives
// what it removed and shares what it took, the history records both, and
// Undo and Redo give them back to the store. `text` is the plain model the
// store must equal after every step.
struct Edited {
  explicit Edited(std::u32string start) : text(start) { store.set_text(std::move(start)); }

  std::u32string text;
  TextStore store;
  EditHistory history;

  void edit(Position at, Position count, const std::u32string& inserted, EditKind kind) {
    const auto length = static_cast<Position>(inserted.size());
    SharedText removed = store.replace(at, count, inserted);
    EXPECT_EQ(removed, std::u32string_view(text).substr(static_cast<std::size_t>(at),
                                                        static_cast<std::size_t>(count)));
    history.record({at, std::move(removed), store.pieces(at, at + length)}, kind, 0, 0);
    text.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(count), inserted);
    EXPECT_EQ(store.copy(0, store.size()), text);
  }
  bool undo() {
    const UndoStep* step = history.undo();
    if (step == nullptr) {
      return false;
    }
    // Last edit first.
    for (std::size_t i = step->edits.size(); i-- > 0;) {
      const Edit& e = step->edits[i];
      (void)store.replace_shared(e.at, static_cast<Position>(e.inserted.size()), e.removed);
      text.replace(static_cast<std::size_t>(e.at), e.inserted.size(), e.removed.to_u32string());
    }
    EXPECT_EQ(store.copy(0, store.size()), text);
    return true;
  }
  bool redo() {
    const UndoStep* step = history.redo();
    if (step == nullptr) {
      return false;
    }
    for (const Edit& e : step->edits) {
      (void)store.replace_shared(e.at, static_cast<Position>(e.removed.size()), e.inserted);
      text.replace(static_cast<std::size_t>(e.at), e.removed.size(), e.inserted.to_u32string());
    }
    EXPECT_EQ(store.copy(0, store.size()), text);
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

// A paste over everything keeps the replaced text's block and indexes in
// its step: Undo and Redo swap whole texts back and forth without a copy,
// and the store's indexes come back as they were.
TEST(EditHistory, UndoOfAReplaceAllGivesTheBlockBack) {
  std::u32string start = U"one\r\ntwo \U0001F600\u2029" + std::u32string(200, U'0');
  Edited e(start);
  const char32_t* const block = e.store.text().data();
  e.edit(0, e.store.size(), U"pasted", EditKind::other);
  e.edit(6, 0, U"!", EditKind::typing);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(e.undo());
    ASSERT_TRUE(e.undo());
    EXPECT_EQ(e.store.piece_count(), 1U);
    EXPECT_EQ(e.store.text().data(), block);
    EXPECT_EQ(e.store.paragraph_count(), 3);
    EXPECT_EQ(e.store.paragraph(1), (Paragraph{5, 10, 11}));
    EXPECT_EQ(e.store.supplementary_count(), 1);
    EXPECT_EQ(e.store.first_maybe_strong_from(12), e.store.size());
    ASSERT_TRUE(e.redo());
    ASSERT_TRUE(e.redo());
    EXPECT_EQ(e.text, U"pasted!");
    EXPECT_EQ(e.store.paragraph_count(), 1);
    EXPECT_EQ(e.store.supplementary_count(), 0);
  }
}

}  // namespace
}  // namespace scrivane

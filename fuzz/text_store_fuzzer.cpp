// Fuzzes the text store: random edits and reads against a plain model, a
// std::u32string and a fresh scan of it for each index.
//
// The input is a program, one operation after another: each starts with a
// byte whose low three bits choose it (insert, delete, replace, set the
// text with or without what holds of it vouched, insert a long run of one
// code point, move text without a copy or give a replaced whole text back,
// read), followed by its operands. Positions are two bytes taken modulo the text's
// length, so that edits land anywhere; code points come from a small table of the ones the indexes
// care about (every line break, CR and LF above all, code points around U+FFFF and U+10FFFF,
// letters, digits, marks, Hebrew). After each edit the reads of the store must equal the model's,
// and every few edits, and at the end, all of the store's indexes are compared whole, and the scan
// of each family of loops with the portable one's.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/kernels.h"
#include "fuzz/fuzz_support.h"
#include "tests/ui/support/plain_text_model.h"
#include "ui/text_scan.h"
#include "ui/text_store.h"

namespace scrivane::fuzz {
namespace {

/* clang-format off */
constexpr char32_t kCodePoints[] = {
    U'a', U'Z', U'1', U' ', U'.', U'\0', U'\t',
    U'\r', U'\n', U'\r', U'\n', U'\v', U'\f', U'\u0085', U'\u2028', U'\u2029',
    U'\u05D0',      // Hebrew letter: strong, right to left
    U'\u0301',      // a combining mark
    U'\u007F',      // the last ASCII code point, not a letter
    U'\u0080',      // the first outside ASCII
    char32_t{0xD800},  // a lone surrogate: one UTF-16 unit
    U'\uFFFF',      // the last that UTF-16 holds in one unit
    U'\U00010000',  // the first that takes two
    U'\U0001F600',
    U'\U0010FFFF',  // the last code point
    char32_t{0x110000},  // beyond it: one unit, as the store counts
};
/* clang-format on */

class Program {
 public:
  Program(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t two_bytes() { return byte() | (std::uint32_t{byte()} << 8); }
  Position position(Position size) {
    return static_cast<Position>(two_bytes() % static_cast<std::uint32_t>(size + 1));
  }
  char32_t code_point() { return kCodePoints[byte() % std::size(kCodePoints)]; }
  std::u32string text(std::size_t length) {
    std::u32string text;
    for (std::size_t i = 0; i < length; ++i) {
      text += code_point();
    }
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Every index of `store` against a fresh scan of `model`; the text read
// whole (which joins its pieces) when `join`.
void check_whole(const TextStore& store, std::u32string_view model, bool join) {
  const auto size = static_cast<Position>(model.size());
  FUZZ_CHECK(store.size() == size);
  const std::vector<Paragraph> paragraphs = plain::paragraphs(model);
  FUZZ_CHECK(store.paragraph_count() == static_cast<std::int64_t>(paragraphs.size()));
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    FUZZ_CHECK(store.paragraph(static_cast<std::int64_t>(i)) == paragraphs[i]);
  }
  std::size_t paragraph = 0;
  std::int64_t units = 0;
  const std::vector<Position> next_strong = plain::first_maybe_strong_from_each(model);
  for (Position at = 0; at <= size; ++at) {
    while (paragraph + 1 < paragraphs.size() && paragraphs[paragraph + 1].begin <= at) {
      ++paragraph;
    }
    FUZZ_CHECK(store.paragraph_at(at) == static_cast<std::int64_t>(paragraph));
    FUZZ_CHECK(store.utf16_offset(at) == units);
    FUZZ_CHECK(store.from_utf16_offset(units) == at);
    FUZZ_CHECK(store.first_maybe_strong_from(at) == next_strong[static_cast<std::size_t>(at)]);
    if (at < size) {
      FUZZ_CHECK(store.at(at) == model[static_cast<std::size_t>(at)]);
      if (is_supplementary(model[static_cast<std::size_t>(at)])) {
        // Between the two units of a surrogate pair: after the code point.
        FUZZ_CHECK(store.from_utf16_offset(units + 1) == at + 1);
        units += 2;
      } else {
        units += 1;
      }
    }
  }
  FUZZ_CHECK(store.utf16_size() == units);
  FUZZ_CHECK(store.supplementary_count() == units - size);
  FUZZ_CHECK(store.from_utf16_offset(units + 1) == size);
  FUZZ_CHECK(store.from_utf16_offset(-1) == 0);
  FUZZ_CHECK(store.copy(0, size) == model);
  FUZZ_CHECK(store.pieces(0, size) == model);
  FUZZ_CHECK(!join || store.text() == model);
  // Each family's scan of the text finds what the portable one does (which
  // the store's indexes, built by the widest, were just held to).
  const TextScan portable = scan_text(model, kScanAll, KernelFamily::portable);
  for (const KernelFamily family : available_kernel_families()) {
    FUZZ_CHECK(scan_text(model, kScanAll, family) == portable);
  }
}

// What an edit of `model` at `at` removes.
std::u32string_view removed_from(std::u32string_view model, Position at, Position count) {
  return model.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
}

// The claims that hold for `text`, as its maker could vouch for them.
TextFacts facts_of(std::u32string_view text) {
  const auto holds = [&](TextFacts claim) { return text_facts_violation(text, claim).empty(); };
  return {holds({.no_line_breaks = true}), holds({.no_supplementary = true}),
          holds({.no_maybe_strong = true})};
}

}  // namespace
}  // namespace scrivane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivane;
  using namespace scrivane::fuzz;
  Program program(data, size);
  TextStore store;
  std::u32string model;
  // A whole text that an edit replaced, with the model of it, to be given
  // back whole as Undo gives it.
  SharedText replaced;
  std::u32string replaced_model;
  int edits = 0;
  while (!program.done()) {
    const std::uint8_t op = program.byte();
    const auto length = static_cast<Position>(model.size());
    bool edited = true;
    switch (op & 7) {
      case 0:
      case 1: {  // insert
        const Position at = program.position(length);
        const std::u32string inserted = program.text(program.byte() % 6);
        store.replace(at, 0, inserted);
        model.insert(static_cast<std::size_t>(at), inserted);
        break;
      }
      case 2: {  // delete
        const Position at = program.position(length);
        const Position count = program.position(length - at);
        const SharedText removed = store.replace(at, count, {});
        FUZZ_CHECK(removed == removed_from(model, at, count));
        model.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
        break;
      }
      case 3: {  // replace
        const Position at = program.position(length);
        const Position count = std::min<Position>(program.byte() % 8, length - at);
        const std::u32string inserted = program.text(program.byte() % 6);
        const SharedText removed = store.replace(at, count, inserted);
        FUZZ_CHECK(removed == removed_from(model, at, count));
        if (at == 0 && count == length) {
          replaced = removed;
          replaced_model = model;
        }
        model.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(count), inserted);
        break;
      }
      case 4: {  // set the text, with room or without, with what holds of it vouched
        std::u32string text = program.text(program.byte() % 24);
        if (op & 0x40) {
          text.append(std::size_t{program.byte()} * 20, text.empty() ? U'0' : text.back());
        }
        text.reserve(text.size() + (op & 0x80 ? 300 : 0));
        model = text;
        const TextFacts facts = op & 0x20 ? facts_of(text) : TextFacts{};
        store.set_text(std::move(text), facts);
        break;
      }
      case 5: {  // a long run of one code point, up to past a scanned block
        const Position at = program.position(length);
        const std::u32string run((op >> 3) == 31 ? 4097 : program.byte() + 1, program.code_point());
        store.replace(at, 0, run);
        model.insert(static_cast<std::size_t>(at), run);
        break;
      }
      case 6: {  // text moved without a copy: cut and pasted elsewhere, or a whole text back
        if (op & 0x08 && !replaced_model.empty()) {
          const SharedText removed = store.replace_shared(0, length, replaced);
          FUZZ_CHECK(removed == std::u32string_view(model));
          std::swap(model, replaced_model);
          replaced = removed;
          break;
        }
        const Position from = program.position(length);
        const Position count = program.position(length - from);
        const SharedText cut = store.replace(from, count, {});
        FUZZ_CHECK(cut == removed_from(model, from, count));
        const std::u32string moved(removed_from(model, from, count));
        model.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
        const Position to = program.position(length - count);
        store.replace_shared(to, 0, cut);
        model.insert(static_cast<std::size_t>(to), moved);
        if (op & 0x10) {  // and a copy of a part put somewhere too
          const Position begin = program.position(static_cast<Position>(model.size()));
          const Position end =
              begin + program.position(static_cast<Position>(model.size()) - begin);
          const SharedText part = store.pieces(begin, end);
          const std::u32string copied(removed_from(model, begin, end - begin));
          const Position at = program.position(static_cast<Position>(model.size()));
          store.replace_shared(at, 0, part);
          model.insert(static_cast<std::size_t>(at), copied);
        }
        break;
      }
      default: {  // reads, which may join pieces
        edited = false;
        const Position from = program.position(length);
        const Position to = from + program.position(length - from);
        FUZZ_CHECK(store.range(from, to) ==
                   std::u32string_view(model).substr(static_cast<std::size_t>(from),
                                                     static_cast<std::size_t>(to - from)));
        if (from < length) {
          FUZZ_CHECK(store.at(from) == model[static_cast<std::size_t>(from)]);
        }
        const std::u32string_view part = removed_from(model, from, to - from);
        FUZZ_CHECK(store.holds_line_break(from, to) ==
                   std::any_of(part.begin(), part.end(), is_line_break));
        if (op & 0x80) {
          FUZZ_CHECK(store.text() == model);
        }
        break;
      }
    }
    if (edited && (model.size() < 600 || ++edits % 16 == 0)) {
      check_whole(store, model, false);
    }
    if (model.size() > 100000) {
      break;  // long enough: every index has been read across blocks
    }
  }
  check_whole(store, model, true);
  return 0;
}

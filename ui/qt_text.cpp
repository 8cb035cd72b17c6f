#include "ui/qt_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include <QChar>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace scrivane {

namespace {

constexpr char32_t kReplacementCharacter = U'\uFFFD';

// The size of a huge page of x86-64 and of most other targets.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Texts are widened and narrowed this many units at a time, so that the one
// that holds the first surrogate is found soon and only the rest of the text
// takes the slower way.
constexpr std::size_t kBlockUnits = 4096;

// Asks the kernel to back the whole huge pages inside the `bytes` at `begin`
// with huge pages when the memory is first touched: one page fault per 2 MiB
// instead of one per 4 KiB. Only worth it for buffers of several huge pages;
// where the kernel does not offer them, nothing changes.
void advise_huge_pages(void* begin, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  if (bytes < 2 * kHugePageBytes) {
    return;
  }
  const auto address = reinterpret_cast<std::uintptr_t>(begin);
  char* const first =
      static_cast<char*>(begin) + ((kHugePageBytes - address % kHugePageBytes) % kHugePageBytes);
  char* const last = static_cast<char*>(begin) + bytes - (address + bytes) % kHugePageBytes;
  if (first < last) {
    // A refusal only leaves the memory as it was.
    (void)::madvise(first, static_cast<std::size_t>(last - first), MADV_HUGEPAGE);
  }
#else
  (void)begin;
  (void)bytes;
#endif
}

// Widens `count` UTF-16 units into `out`, each U+2029 a U+000A when
// `paragraph` is U+2029 (any value above U+FFFF matches no unit), and returns
// how many of the units were surrogates, whose code points are then still to
// be worked out. No branch in the loop, which turns into vector code; built
// for AVX-512, AVX2 and any x86-64, picked by glibc (an ifunc) when the program
// loads.
#if defined(__x86_64__) && defined(__GLIBC__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
std::uint32_t
widen_units(const char16_t* in, std::size_t count, char32_t* out, char32_t paragraph) noexcept {
  std::uint32_t surrogates = 0;  // a count, not a flag: counts vectorise, flags do not
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t c = in[i];
    surrogates += (c & 0xF800) == 0xD800 ? 1 : 0;
    out[i] = c == paragraph ? U'\n' : c;
  }
  return surrogates;
}

// Narrows `count` code points into `out`, each to its low 16 bits, and
// returns how many of them do not stand for themselves in one UTF-16 unit
// (values above U+FFFF and surrogates), which are then still to be written
// properly. Vector code as `widen_units`.
#if defined(__x86_64__) && defined(__GLIBC__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
std::uint32_t
narrow_units(const char32_t* in, std::size_t count, char16_t* out) noexcept {
  std::uint32_t special = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t c = in[i];
    special += (c - 0xD800 < 0x800 || c > 0xFFFF) ? 1 : 0;
    out[i] = static_cast<char16_t>(c);
  }
  return special;
}

// Writes the code points of the UTF-16 units from `unit` to `end` at `out`:
// pairs become one code point, lone surrogates U+FFFD, and U+2029 becomes
// U+000A when `paragraph` says so. Returns the end of what it wrote, at most
// as many code points as there were units.
char32_t* widen_with_surrogates(const char16_t* unit, const char16_t* end, char32_t* out,
                                char32_t paragraph) noexcept {
  for (; unit != end; ++unit) {
    if (QChar::isHighSurrogate(*unit) && unit + 1 != end && QChar::isLowSurrogate(unit[1])) {
      *out++ = QChar::surrogateToUcs4(unit[0], unit[1]);
      ++unit;
    } else if (QChar::isSurrogate(*unit)) {
      *out++ = kReplacementCharacter;
    } else {
      *out++ = *unit == paragraph ? U'\n' : *unit;
    }
  }
  return out;
}

// Widens `string` into `out`, which has room for as many code points as the
// string has units, and returns how many it wrote. Text without surrogates,
// most text, goes in one pass of vector code; from the first block that has
// one, the rest goes unit by unit.
std::size_t widen(QStringView string, char32_t* out, char32_t paragraph) noexcept {
  const char16_t* const begin = string.utf16();
  const std::size_t size = static_cast<std::size_t>(string.size());
  std::size_t done = 0;
  while (done < size) {
    const std::size_t count = std::min(kBlockUnits, size - done);
    if (widen_units(begin + done, count, out + done, paragraph) != 0) {
      return static_cast<std::size_t>(
          widen_with_surrogates(begin + done, begin + size, out + done, paragraph) - out);
    }
    done += count;
  }
  return size;
}

}  // namespace

std::u32string to_text(QStringView string) {
  std::u32string text(static_cast<std::size_t>(string.size()), U'\0');
  text.resize(widen(string, text.data(), /*paragraph=*/0x110000));
  return text;
}

QString to_qstring(std::u32string_view text) {
  const char32_t* const in = text.data();
  const std::size_t size = text.size();
  QString string(static_cast<qsizetype>(size), Qt::Uninitialized);
  auto* out = reinterpret_cast<char16_t*>(string.data());
  advise_huge_pages(out, size * sizeof(char16_t));
  std::size_t done = 0;
  while (done < size) {
    const std::size_t count = std::min(kBlockUnits, size - done);
    if (narrow_units(in + done, count, out + done) != 0) {
      break;
    }
    done += count;
  }
  if (done == size) {
    return string;
  }

  // From this block on, code points above U+FFFF take two units each.
  std::size_t supplementary = 0;
  for (std::size_t i = done; i < size; ++i) {
    supplementary += in[i] - 0x10000 <= QChar::LastValidCodePoint - 0x10000 ? 1 : 0;
  }
  if (supplementary != 0) {
    string.resize(static_cast<qsizetype>(size) + static_cast<qsizetype>(supplementary));
    out = reinterpret_cast<char16_t*>(string.data());
  }
  out += done;
  for (std::size_t i = done; i < size; ++i) {
    const char32_t c = in[i];
    if (c > QChar::LastValidCodePoint || QChar::isSurrogate(c)) {
      *out++ = kReplacementCharacter;
    } else if (QChar::requiresSurrogates(c)) {
      *out++ = QChar::highSurrogate(c);
      *out++ = QChar::lowSurrogate(c);
    } else {
      *out++ = static_cast<char16_t>(c);
    }
  }
  return string;
}

void BoxText::Release::operator()(char32_t* units) const noexcept {
  ::operator delete(units);
}

BoxText read_text(const QPlainTextEdit& box) {
  // The raw text separates the document's blocks (its lines) by U+2029
  // PARAGRAPH SEPARATOR. A U+2029 that the user types or pastes also becomes a
  // block break, so every U+2029 here is a line break.
  const QString raw = box.document()->toRawText();
  const std::size_t bytes = static_cast<std::size_t>(raw.size()) * sizeof(char32_t);
  BoxText text;
  text.units_.reset(static_cast<char32_t*>(::operator new(bytes)));
  advise_huge_pages(text.units_.get(), bytes);
  text.size_ = widen(raw, text.units_.get(), QChar::ParagraphSeparator);
  return text;
}

}  // namespace scrivane

// How the codecs build a result: the storage allocated once and each code
// point written once, in order, with no zeros written before it, and a large
// result's storage backed by huge pages where the system offers them. Built
// for the baseline; kernel files write at plain pointers that a caller here
// hands them.

#ifndef SCRIVANE_CODECS_RESULT_TEXT_H_
#define SCRIVANE_CODECS_RESULT_TEXT_H_

#include <cstddef>
#include <exception>
#include <string>
#include <utility>

namespace scrivane {

// Prepares newly mapped storage of `size` code points at `storage` for being
// written once, in order: the whole huge pages inside are backed by huge
// pages where the system offers them (one page fault per 2 MiB), and the
// 4 KiB pages around them are faulted in by one system call, where a fault
// each would cost more than writing the page (on a virtual machine, several
// times more). Storage that is in memory already, and storage of less than
// 256 KiB, is left as it is; so is any where the system refuses.
void advise_result_storage(char32_t* storage, std::size_t size) noexcept;

// Gives `write(first, room)` room for at least `room` more code points after
// the end of `text`; `write` writes the first `used` of them, in order, and
// returns `used`, which `text` is then longer by. The room is not filled with
// anything first. If `write` throws, `text` keeps what it held before, and
// the exception passes on.
//   append_written(out, 3, [](char32_t* p, std::size_t) { p[0] = U'a'; return 1; });
template <typename Write>
void append_written(std::u32string& text, std::size_t room, Write&& write);

// ---------------------------------------------------------------------------

template <typename Write>
void append_written(std::u32string& text, std::size_t room, Write&& write) {
  const std::size_t kept = text.size();
#if defined(__cpp_lib_string_resize_and_overwrite)
  // resize_and_overwrite's operation must not throw (C++23
  // [string.capacity]): a failure is carried out of it and thrown after.
  std::exception_ptr failure;
  text.resize_and_overwrite(kept + room, [&](char32_t* data, std::size_t size) noexcept {
    advise_result_storage(data, size);
    try {
      return kept + std::forward<Write>(write)(data + kept, size - kept);
    } catch (...) {
      failure = std::current_exception();
      return kept;
    }
  });
  if (failure) {
    std::rethrow_exception(failure);
  }
#else
  // Without C++23's resize_and_overwrite the room is filled with zeros first.
  text.resize(kept + room);
  advise_result_storage(text.data(), text.size());
  std::size_t used = 0;
  try {
    used = std::forward<Write>(write)(text.data() + kept, room);
  } catch (...) {
    text.resize(kept);
    throw;
  }
  text.resize(kept + used);
#endif
}

}  // namespace scrivane

#endif  // SCRIVANE_CODECS_RESULT_TEXT_H_

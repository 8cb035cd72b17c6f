// The move of one code point of the ROT13 and Caesar kernels, included inside
// each instruction set's namespace of codecs/x86/ so that each has its own
// copy. Branch-free, so that the compiler turns the loop over a text into
// vector code: setting the 0x20 bit maps each capital onto its small letter
// and nothing else onto a small letter.

struct Move {
  unsigned places = 0;  // 0..25

  char32_t operator()(char32_t c) const noexcept {
    const std::uint32_t place = (c | 0x20u) - U'a';  // wraps to a large number below 'a'
    const std::uint32_t is_letter = place < 26 ? 0xFFFFFFFFu : 0u;
    // Moving by `places` from `place` passes 'z' when place + places >= 26.
    const std::uint32_t wraps = place + places >= 26 ? 0xFFFFFFFFu : 0u;
    const std::uint32_t step = places - (wraps & 26);  // modulo 2^32
    return c + (step & is_letter);
  }
};

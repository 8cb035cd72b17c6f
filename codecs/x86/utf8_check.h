// The well-formedness checks of UTF-8 (see codecs/x86/utf8.h), written once
// and included inside the anonymous namespace of each instruction set's
// UTF-8 kernel, after the byte steps it provides for its register `Lanes`
// of bytes:
//   nibble_table(table)        the 16 bytes of `table` in each 128-bit lane
//   shifted_in<n>(in, before)  `in` moved up by n bytes, the last n bytes of
//                              `before` coming in at the bottom
//   high_nibbles(v), low_nibbles(v), look_up(table, nibbles),
//   saturating_sub(a, b), byte_splat(b), last_leads(), zero_lanes()
// `&`, `|` and `^` are the compilers' own operations on two registers.

struct Utf8Checker {
  Lanes before_high = nibble_table(kBeforeHigh);
  Lanes before_low = nibble_table(kBeforeLow);
  Lanes this_high = nibble_table(kThisHigh);
  Lanes previous = zero_lanes();  // the block before; zero at the start
  Lanes faults = zero_lanes();    // any bit set: ill-formed

  void check(Lanes input) {
    const Lanes prev1 = shifted_in<1>(input, previous);
    const Lanes pair = look_up(before_high, high_nibbles(prev1)) &
                       look_up(before_low, low_nibbles(prev1)) &
                       look_up(this_high, high_nibbles(input));
    // 0x80 where a three-byte lead stands two bytes back or a four-byte lead
    // three bytes back: this byte must be a continuation after another.
    const Lanes third = saturating_sub(shifted_in<2>(input, previous), byte_splat(0xE0 - 0x80));
    const Lanes fourth = saturating_sub(shifted_in<3>(input, previous), byte_splat(0xF0 - 0x80));
    const Lanes needed = (third | fourth) & byte_splat(0x80);
    faults = faults | (needed ^ pair);
    previous = input;
  }

  // The same for a block of ASCII, which can only show a sequence cut short
  // at the end of the block before: a byte above 0xBF in its last place,
  // 0xDF in the one before or 0xEF in the one before that.
  void check_ascii(Lanes input) {
    faults = faults | saturating_sub(previous, last_leads());
    previous = input;
  }
};

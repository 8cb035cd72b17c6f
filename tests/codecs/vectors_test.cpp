// The shared known answers, run through the dispatch: they reach every row of
// the catalogue and the case-conversion fallback.

#include "tests/vectors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "codecs/codecs.h"
#include "codecs/text.h"

namespace scrivane {
namespace {

using ::testing::ThrowsMessage;

// Names one vector in a failure's trace: each test loops over a whole table, so the failing line
// alone would not tell which entry broke.
std::string describe(const vectors::CodecVector& v) {
  return escape_for_diagnostic(v.method) + ": \"" + escape_for_diagnostic(v.plain, 80) +
         "\" <-> \"" + escape_for_diagnostic(v.encoded, 80) + "\"";
}

TEST(KnownAnswers, EncodeAndDecodeBothWays) {
  for (const vectors::CodecVector& v : vectors::kRoundTrips) {
    SCOPED_TRACE(describe(v));
    // A failed EXPECT does not leave the loop, so the decoding below and the remaining vectors are
    // still checked.
    EXPECT_EQ(encode_dispatch(v.method, v.plain), std::u32string(v.encoded));
    EXPECT_EQ(decode_dispatch(v.method, v.encoded), std::u32string(v.plain));
  }
}

// Asserts one direction only, so an entry whose encoded form does not decode back to the same
// plain text fits here but would fail in kRoundTrips.
TEST(KnownAnswers, Encode) {
  for (const vectors::CodecVector& v : vectors::kEncodings) {
    SCOPED_TRACE(describe(v));
    EXPECT_EQ(encode_dispatch(v.method, v.plain), std::u32string(v.encoded));
  }
}

TEST(KnownAnswers, Decode) {
  for (const vectors::CodecVector& v : vectors::kDecodings) {
    SCOPED_TRACE(describe(v));
    EXPECT_EQ(decode_dispatch(v.method, v.encoded), std::u32string(v.plain));
  }
}

TEST(KnownAnswers, DecodeFailsWithMessage) {
  for (const vectors::ErrorVector& v : vectors::kDecodeErrors) {
    SCOPED_TRACE(escape_for_diagnostic(v.method) + ": \"" + escape_for_diagnostic(v.encoded) +
                 "\"");
    // The lambda delays the call until the matcher runs it and catches the exception. The message
    // must be equal as a whole, not merely contain the text.
    EXPECT_THAT([&] { return decode_dispatch(v.method, v.encoded); },
                ThrowsMessage<ConversionError>(std::string(v.message)));
  }
}

}  // namespace
}  // namespace scrivane

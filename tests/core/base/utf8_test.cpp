#include "core/base/utf8.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sequence/annotate.h"
#include "core/sequence/io_chains.h"

namespace mobrik {
namespace {

std::string u8(std::u32string_view s) {
  return encode_utf8(s);
}

TEST(Utf8Classes, TrickyCodePoints) {
  struct Case {
    char32_t cp;
    bool letter, space;
    char32_t upper;
    const char* what;
  };
  const Case cases[] = {
      {U'a', true, false, U'A', "ASCII letter"},
      {U'Z', true, false, U'Z', "ASCII capital"},
      {U'7', false, false, U'7', "digit"},
      {U' ', false, true, U' ', "space"},
      {U'\t', false, true, U'\t', "tab"},
      {0x1C, false, true, 0x1C, "file separator, a paragraph separator to bidi"},
      {0x7F, false, false, 0x7F, "DEL"},
      {0x85, false, true, 0x85, "next line"},
      {0xA0, false, true, 0xA0, "no-break space"},
      {0xAA, true, false, 0xAA, "feminine ordinal, a letter without case"},
      {0xB5, true, false, 0x39C, "micro sign: its capital is Greek Mu"},
      {0xD7, false, false, 0xD7, "multiplication sign"},
      {0xDF, true, false, 0xDF, "sharp s: its capital is two letters (SS)"},
      {0xE9, true, false, 0xC9, "e acute"},
      {0xFF, true, false, 0x178, "y diaeresis: capital outside Latin-1"},
      {0x131, true, false, U'I', "Turkish dotless i"},
      {0x130, true, false, 0x130, "Turkish capital I with dot"},
      {0x1C5, true, false, 0x1C4, "title-case Dz caron"},
      {0x3C3, true, false, 0x3A3, "Greek sigma"},
      {0x3C2, true, false, 0x3A3, "Greek final sigma"},
      {0x1F80, true, false, 0x1F80, "alpha with iota subscript: its capital is two letters"},
      {0x301, false, false, 0x301, "combining acute accent"},
      {0x345, false, false, 0x345, "combining iota subscript"},
      {0x2170, false, false, 0x2170, "small Roman numeral one: a number"},
      {0x24D0, false, false, 0x24D0, "circled small a: a symbol"},
      {0x200B, false, false, 0x200B, "zero-width space: a format character"},
      {0x180E, false, false, 0x180E, "Mongolian vowel separator: no longer a space"},
      {0x2028, false, true, 0x2028, "line separator"},
      {0x3000, false, true, 0x3000, "ideographic space"},
      {0x4E2D, true, false, 0x4E2D, "CJK ideograph"},
      {0x11F04, true, false, 0x11F04, "Kawi letter (Unicode 15.0)"},
      {0x1F600, false, false, 0x1F600, "emoji"},
      {0xD800, false, false, 0xD800, "surrogate"},
      {0x110000, false, false, 0x110000, "past the last code point"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_letter(c.cp), c.letter);
    EXPECT_EQ(is_space(c.cp), c.space);
    EXPECT_EQ(to_upper(c.cp), c.upper);
  }
}

TEST(Utf8Decoding, MalformedBytesBecomeOneReplacementEach) {
  constexpr char32_t R = 0xFFFD;
  struct Case {
    std::string bytes;
    std::u32string cps;
    const char* what;
  };
  const Case cases[] = {
      {"", U"", "empty"},
      {u8(U"a\u00e9\u4e2d\U0001F600"), U"a\u00e9\u4e2d\U0001F600", "one to four bytes"},
      {"\x80", {R}, "lone continuation byte"},
      {"a\xFF"
       "b",
       {U'a', R, U'b'},
       "byte that never starts a sequence"},
      {"\xC0\xAF", {R, R}, "overlong slash"},
      {"\xE0\x80\x80", {R, R, R}, "overlong three-byte NUL"},
      {"\xED\xA0\x80", {R, R, R}, "surrogate"},
      {"\xF4\x90\x80\x80", {R, R, R, R}, "past U+10FFFF"},
      {"\xE4\xB8", {R, R}, "truncated at the end"},
      {"\xE4(\xAD", {R, U'(', R}, "interrupted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode_utf8(c.bytes), c.cps);
    EXPECT_EQ(count_code_points(c.bytes), c.cps.size());
  }
  // Well-formed text survives the round trip.
  const std::u32string all = U"\u0000\u007f\u0080\u07ff\u0800\uffff\U00010000\U0010FFFF";
  EXPECT_EQ(decode_utf8(encode_utf8(all)), all);
  EXPECT_TRUE(is_ascii("QVQL \t~"));
  EXPECT_FALSE(is_ascii(u8(U"Q\u00e9")));
  EXPECT_FALSE(is_ascii("\x80"));
}

TEST(Utf8Decoding, ErrorOffsetIsTheFirstMalformedByte) {
  constexpr auto NONE = std::string_view::npos;
  struct Case {
    std::string bytes;
    std::size_t offset;
    const char* what;
  };
  const Case cases[] = {
      {"", NONE, "empty"},
      {u8(U"a\u00e9\u4e2d\U0001F600"), NONE, "one to four bytes"},
      {"\xEF\xBF\xBD", NONE, "a replacement character is well-formed"},
      {"ab\x80", 2, "lone continuation byte"},
      {"\xC3\xA9\xC0\xAF", 2, "overlong after a good one"},
      {"x\xED\xA0\x80", 1, "surrogate"},
      {"xy\xE4\xB8", 2, "truncated at the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(utf8_error_offset(c.bytes), c.offset);
  }
}

TEST(Utf8Decoding, LongAsciiRunsAroundOtherBytes) {
  // ASCII is passed over many bytes at a time: a character or a bad byte is found wherever it
  // falls against those steps, with runs of every length before and after it.
  for (std::size_t before = 0; before <= 20; ++before)
    for (const std::size_t after : {0, 1, 7, 8, 9, 17}) {
      SCOPED_TRACE("before " + std::to_string(before) + ", after " + std::to_string(after));
      const std::string a(before, 'A'), b(after, 'B');
      EXPECT_EQ(count_code_points(a + u8(U"\u00e9") + b), before + 1 + after);
      EXPECT_EQ(count_code_points(a + "\x80" + b), before + 1 + after);
      EXPECT_EQ(utf8_error_offset(a + u8(U"\u4e2d") + b), std::string_view::npos);
      EXPECT_EQ(utf8_error_offset(a + "\xC3" + b), before);  // a lead byte cut short
      EXPECT_EQ(utf8_error_offset(a + u8(U"\u00e9") + b + "\xFF"), before + 2 + after);
    }
}

TEST(Utf8Strip, OnlyUnicodeWhiteSpaceAtTheEnds) {
  EXPECT_EQ(strip_space(u8(U" \t\u00a0\u3000Anti CD3\u2028\n")), "Anti CD3");
  EXPECT_EQ(strip_space(u8(U"\u200bX\u200b")), u8(U"\u200bX\u200b"));  // not white space
  EXPECT_EQ(strip_space(u8(U" \u0085 ")), "");
  EXPECT_EQ(strip_space("\xFF "), "\xFF");  // a malformed byte is kept, not stripped
}

TEST(Utf8Residues, OneResiduePerCodePointUpperCasedByTheSimpleMapping) {
  // Letters of any script are residues, one per code point; marks, emoji and symbols are
  // dropped; case changes only where the capital is one letter.
  const auto recs =
      parse_fasta_text(u8(U">X\nqv\u0131\u00df\u03c2e\u0301\u4e2d\U0001F600\u24d0\u1f80k\n"));
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].seq, u8(U"qv\u0131\u00df\u03c2e\u4e2d\u1f80k"));
  EXPECT_EQ(clean_sequence(recs[0].seq), u8(U"QVI\u00df\u03a3E\u4e2d\u1f80K"));
}

}  // namespace
}  // namespace mobrik

namespace mobrik {
namespace {

TEST(GroupThousands, CommasBetweenGroupsOfThree) {
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {100000, "100,000"}, {1234567, "1,234,567"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(group_thousands(n), text);
}

}  // namespace
}  // namespace mobrik

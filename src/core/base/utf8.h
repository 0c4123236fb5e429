#pragma once

#include <string>
#include <string_view>

namespace mobrik {

/// Decodes UTF-8; every malformed or truncated sequence becomes one U+FFFD.
std::u32string decode_utf8(std::string_view text);

/// Appends one code point to `out` as UTF-8.
void append_utf8(std::string& out, char32_t cp);

/// Encodes code points as UTF-8.
std::string encode_utf8(std::u32string_view text);

/// True for a letter of any script (Unicode categories L*, by utf8proc's Unicode version).
bool is_letter(char32_t cp);

/// True for white space: space separators (Zs) and what the bidirectional algorithm counts as
/// white space or a paragraph or segment separator (tab, line feed, U+001C–U+001F, NEL, …).
bool is_space(char32_t cp);

/// Upper case of one letter by the simple mapping, or the code point itself for a non-letter and
/// where the capital is not one letter (ß, whose capital is "SS"; Greek letters with iota
/// subscript).
char32_t to_upper(char32_t cp);

/// `text` without Unicode white space at either end.
std::string_view strip_space(std::string_view text);

/// True when every byte of `text` is ASCII.
bool is_ascii(std::string_view text);

/// The byte offset of the first malformed or truncated UTF-8 sequence of `text`, or
/// std::string_view::npos when all of it is well-formed.
std::size_t utf8_error_offset(std::string_view text);

/// Number of code points in well-formed UTF-8 (a malformed byte counts as one).
std::size_t count_code_points(std::string_view text);

/// `n` in digits with a comma between each group of three: "1,000,000".
std::string group_thousands(std::size_t n);

}  // namespace mobrik

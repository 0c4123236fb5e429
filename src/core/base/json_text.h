#pragma once

// The JSON text of the store's files: the reader (the JSON library's, with a nesting limit) and
// the writers of the history's indented layout and the state file's one-line layout.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace mobrik {

/// Records of the history and the state file: string-keyed maps kept in the key order of the file.
using Json = nlohmann::ordered_json;

/// Deeper nesting than this is no history (nor any option file) and is refused before parsing,
/// since every walk over a document (saving it, comparing it) recurses.
inline constexpr int JSON_MAX_DEPTH = 512;

/// How many bytes past its end the reader may look at in a text it is told is padded.
inline constexpr std::size_t JSON_PADDING = 64;

/// The JSON value of `text` (UTF-8, an optional byte-order mark first), read as the JSON library
/// reads it (of a repeated key the last value, in the first one's place), by simdjson where the
/// build has it. Throws std::runtime_error
/// ("not JSON: …") where the text is not JSON or nests deeper than `max_depth`.
/// `padded`: JSON_PADDING readable bytes follow the text in its buffer (a string with that much
/// spare capacity, as `read_file` leaves it), which spares a large text a copy.
Json parse_json(std::string_view text, int max_depth = JSON_MAX_DEPTH, bool padded = false);

/// A writer of the history's layout (see dump_pretty), fed value by value, so that records
/// other than JSON values write themselves without being made into one first. Inside an
/// object every value follows a `key`; inside an array values follow one another. Writes into
/// `buf` from its start, growing it as needed (meant to be reused, see dump_pretty).
class PrettyJsonWriter {
 public:
  /// `depth`: the value written is indented as one nested that many levels deep, so that its
  /// text can be put into a document at that depth with `raw`.
  explicit PrettyJsonWriter(std::vector<char>& buf, std::size_t depth = 0);
  /// The text written so far; it lives in the buffer.
  std::string_view text() const;
  /// A value given as the text a writer at this depth made of it; returns where that text
  /// begins in the buffer.
  std::size_t raw(std::string_view text);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  /// The key of the next object member.
  void key(std::string_view k);
  void value(const Json& v);
  void string(std::string_view s);
  void integer(std::int64_t n);
  /// A number as the JSON library writes a double; a whole number within 2^53 as an integer
  /// when `whole_as_integer`.
  void number(double d, bool whole_as_integer = false);
  void boolean(bool b);
  void null();

 private:
  struct Frame {
    bool array;
    bool first;
  };
  void _before_value();
  void _value(const Json& v, std::size_t indent);
  void _reserve(std::size_t n);
  void _char(char c);
  void _put(std::string_view s);
  void _line(std::size_t indent);
  void _item_start(bool& first, std::size_t indent);
  void _string(std::string_view s);
  std::size_t _indent() const { return 2 * (_depth + _frames.size()); }

  std::vector<char>& _buf;
  char* _p;
  char* _end;
  std::vector<Frame> _frames;
  std::size_t _depth;
};

/// The history's layout: two-space indentation, one item per line, ": " after keys, characters
/// outside ASCII as they are, the platform's line ending, no final newline: the JSON library's
/// dump(2) (with "\r\n" on Windows), several times faster. Written into `buf` from its start
/// (grown as needed and meant to be reused: a fresh buffer of megabytes costs more in page
/// faults than the serialisation); returns the text, which lives in `buf`.
std::string_view dump_pretty(const Json& value, std::vector<char>& buf);

/// The state file's layout: one line, ", " between items and ": " after keys, everything
/// outside ASCII escaped as \u sequences.
std::string dump_line(const Json& value);

}  // namespace mobrik

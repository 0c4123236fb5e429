#include "render/png_encode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "core/base/worker_pool.h"

namespace mobrik {
namespace {

// A page is mostly rows that repeat the row above: "Up" turns each into a filter byte and zeros.
// Such runs are written as deflate blocks of their own, made here in a few bits a row, instead
// of being fed byte by byte through a compressor that hashes every byte it skips; the rows
// between them are deflated by zlib in pieces of about this size, on the worker pool.
constexpr std::size_t PIECE_BYTES = std::size_t(1) << 20;
constexpr int MIN_REPEAT_ROWS = 4;     // shorter runs stay with the rows around them
constexpr std::size_t WINDOW = 32768;  // deflate's window: a piece's dictionary
constexpr std::uint32_t ADLER_START = 1;

[[noreturn]] void _fail() {
  throw std::runtime_error("the PNG data could not be compressed");
}

QImage _premultiplied(const QImage& image) {
  return image.format() == QImage::Format_ARGB32_Premultiplied
             ? image
             : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A pixel's red, green and blue as the low three bytes of a little-endian word: R, G, B, 0.
inline std::uint32_t _rgb0(QRgb c) {
  return ((c >> 16) & 0xffu) | (c & 0xff00u) | ((c & 0xffu) << 16);
}

// One row of `img` as straight (not premultiplied) RGB or RGBA bytes.
void _row_bytes(const QImage& img, int y, bool alpha, uchar* out) {
  const QRgb* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
  const int w = img.width();
  if (alpha) {
    for (int x = 0; x < w; ++x) {
      const QRgb c = qUnpremultiply(px[x]);
      *out++ = uchar(qRed(c));
      *out++ = uchar(qGreen(c));
      *out++ = uchar(qBlue(c));
      *out++ = uchar(qAlpha(c));
    }
    return;
  }
  int x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four pixels make three words.
    for (; x + 4 <= w; x += 4, out += 12) {
      const std::uint32_t a = _rgb0(px[x]), b = _rgb0(px[x + 1]), c = _rgb0(px[x + 2]),
                          d = _rgb0(px[x + 3]);
      const std::uint32_t words[3] = {a | b << 24, b >> 8 | c << 16, c >> 16 | d << 8};
      std::memcpy(out, words, 12);
    }
  }
  for (; x < w; ++x) {
    *out++ = uchar(qRed(px[x]));
    *out++ = uchar(qGreen(px[x]));
    *out++ = uchar(qBlue(px[x]));
  }
}

// Bytes a row's buffer has beyond its end, for stores of 16 bytes that keep only 12.
constexpr std::size_t ROW_SLACK = 16;

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// An opaque row's "Up" differences, four pixels at a time: one subtraction of the two rows'
// pixels and one shuffle of their red, green and blue into place. Most of a page's encoding
// besides deflate is spent here; the plain loops take several times as long.
__attribute__((target("ssse3"))) void _up_rgb_ssse3(const QRgb* px, const QRgb* above, int w,
                                                     uchar* out) {
  const __m128i rgb = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  int x = 0;
  for (; x + 4 <= w; x += 4, out += 12) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(_mm_sub_epi8(a, b), rgb));
  }
  for (; x < w; ++x) {
    *out++ = uchar(qRed(px[x]) - qRed(above[x]));
    *out++ = uchar(qGreen(px[x]) - qGreen(above[x]));
    *out++ = uchar(qBlue(px[x]) - qBlue(above[x]));
  }
}

bool _has_ssse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}
#define MOBRIK_PNG_SSSE3 1
#endif

// Rows [y0, y1) filtered with "Up", one at a time: the filter byte, then the differences.
class RowFilter {
 public:
  RowFilter(const QImage& img, bool alpha, int y0)
      : _img(img), _alpha(alpha), _n(std::size_t(img.width()) * (alpha ? 4 : 3)), _line(_n + 1 + ROW_SLACK), _y(y0) {
    _line[0] = 2;  // Up
#ifdef MOBRIK_PNG_SSSE3
    _fast = !alpha && _has_ssse3();
    if (_fast) {
      if (y0 == 0) _zeros.assign(std::size_t(img.width()), 0);
      return;
    }
#endif
    _above.assign(_n, 0);
    _row.resize(_n);
    if (y0 > 0) _row_bytes(img, y0 - 1, alpha, _above.data());
  }
  /// The row's `size()` bytes.
  const uchar* next() {
    const int y = _y++;
#ifdef MOBRIK_PNG_SSSE3
    if (_fast) {
      const auto* px = reinterpret_cast<const QRgb*>(_img.constScanLine(y));
      const auto* above =
          y > 0 ? reinterpret_cast<const QRgb*>(_img.constScanLine(y - 1)) : _zeros.data();
      _up_rgb_ssse3(px, above, _img.width(), _line.data() + 1);
      return _line.data();
    }
#endif
    _row_bytes(_img, y, _alpha, _row.data());
    for (std::size_t i = 0; i < _n; ++i) _line[i + 1] = uchar(_row[i] - _above[i]);
    _row.swap(_above);
    return _line.data();
  }
  std::size_t size() const { return _n + 1; }

 private:
  const QImage& _img;
  bool _alpha;
  bool _fast = false;
  std::size_t _n;
  std::vector<uchar> _above, _row, _line;
  std::vector<QRgb> _zeros;
  int _y;
};

// Deflate's bit order: values least significant bit first, Huffman codes most significant first.
class BitWriter {
 public:
  explicit BitWriter(std::string& out) : _out(out) {}
  void put(std::uint32_t value, int bits) {
    _acc |= std::uint64_t(value) << _n;
    _n += bits;
    for (; _n >= 8; _n -= 8, _acc >>= 8) _out.push_back(char(_acc & 0xff));
  }
  void code(std::uint32_t code, int bits) {
    std::uint32_t r = 0;
    for (int i = 0; i < bits; ++i) r |= ((code >> i) & 1u) << (bits - 1 - i);
    put(r, bits);
  }
  void align() {
    if (_n > 0) put(0, 8 - _n);
  }

 private:
  std::string& _out;
  std::uint64_t _acc = 0;
  int _n = 0;
};

struct LengthCode {
  int symbol, extra_bits, extra;
};

// The length symbol of a match of 3 to 258 bytes, with its extra bits.
LengthCode _length_code(int len) {
  static constexpr std::array<int, 29> BASE = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                               15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                               67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr std::array<int, 29> EXTRA = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  int k = 28;
  while (BASE[std::size_t(k)] > len) --k;
  return {257 + k, EXTRA[std::size_t(k)], len - BASE[std::size_t(k)]};
}

// Lengths of a complete prefix code for `count` symbols (2 to 64), shortest first.
std::vector<int> _complete_lengths(std::size_t count) {
  int b = 0;
  while ((std::size_t(2) << b) <= count) ++b;  // 2^b <= count < 2^(b+1)
  const std::size_t m = std::size_t(1) << b, longer = 2 * (count - m);
  std::vector<int> lengths(count - longer, b);
  lengths.resize(count, b + 1);
  return lengths;
}

// Canonical Huffman codes of `lengths` (0: unused).
std::vector<std::uint32_t> _canonical(const std::vector<int>& lengths) {
  std::array<std::uint32_t, 16> count{}, next{};
  for (const int l : lengths)
    if (l) ++count[std::size_t(l)];
  std::uint32_t code = 0;
  for (std::size_t bits = 1; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = next[std::size_t(lengths[s])]++;
  return codes;
}

// `rows` rows that repeat the row above as one dynamic-Huffman block: per row a literal 2 (the
// filter), a literal 0, then the other zeros as matches at distance 1. Not final: it ends with
// an empty stored block, so it ends on a byte. Final: the stream's last block.
std::string _repeat_block(std::size_t row_bytes, std::size_t rows, bool final) {
  // The symbols of one row, in order.
  std::vector<LengthCode> row = {{2, 0, 0}, {0, 0, 0}};
  for (std::size_t left = row_bytes - 2; left > 0;) {
    if (left < 3) {
      row.push_back({0, 0, 0});
      --left;
      continue;
    }
    const int len = int(std::min<std::size_t>(left, 258));
    row.push_back(_length_code(len));
    left -= std::size_t(len);
  }
  // One complete code over the symbols used, the most used shortest.
  std::vector<std::pair<std::size_t, int>> uses;  // (count, symbol)
  const auto use = [&](int symbol, std::size_t n) {
    for (auto& u : uses)
      if (u.second == symbol) return void(u.first += n);
    uses.emplace_back(n, symbol);
  };
  for (const auto& s : row) use(s.symbol, rows);
  use(256, 1);
  std::sort(uses.begin(), uses.end(), [](const auto& a, const auto& b) { return a > b; });
  const std::vector<int> order = _complete_lengths(uses.size());
  int top = 256;
  for (const auto& u : uses) top = std::max(top, u.second);
  std::vector<int> lit_len(std::size_t(top) + 1, 0);
  for (std::size_t k = 0; k < uses.size(); ++k) lit_len[std::size_t(uses[k].second)] = order[k];
  const auto lit_codes = _canonical(lit_len);

  // The code lengths of both alphabets (the one distance code has length 1), zeros as runs.
  struct Len {
    int symbol, extra_bits, extra;
  };
  std::vector<int> all = lit_len;
  all.push_back(1);
  std::vector<Len> seq;
  for (std::size_t i = 0; i < all.size();) {
    std::size_t j = i;
    while (j < all.size() && all[j] == all[i]) ++j;
    std::size_t run = j - i;
    if (all[i] != 0) {
      for (; run > 0; --run) seq.push_back({all[i], 0, 0});
    } else {
      while (run >= 11) {
        const std::size_t n = std::min<std::size_t>(run, 138);
        seq.push_back({18, 7, int(n - 11)});
        run -= n;
      }
      if (run >= 3) {
        seq.push_back({17, 3, int(run - 3)});
        run = 0;
      }
      for (; run > 0; --run) seq.push_back({0, 0, 0});
    }
    i = j;
  }
  std::vector<int> cl_symbols;
  for (const auto& s : seq)
    if (std::find(cl_symbols.begin(), cl_symbols.end(), s.symbol) == cl_symbols.end())
      cl_symbols.push_back(s.symbol);
  const std::vector<int> cl_order = _complete_lengths(cl_symbols.size());
  std::vector<int> cl_len(19, 0);
  for (std::size_t k = 0; k < cl_symbols.size(); ++k)
    cl_len[std::size_t(cl_symbols[k])] = cl_order[k];
  const auto cl_codes = _canonical(cl_len);
  static constexpr std::array<int, 19> CL_ORDER = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::size_t hclen = 19;
  while (hclen > 4 && cl_len[std::size_t(CL_ORDER[hclen - 1])] == 0) --hclen;

  std::string out;
  BitWriter bits(out);
  bits.put(final ? 1 : 0, 1);
  bits.put(2, 2);  // dynamic Huffman codes
  bits.put(std::uint32_t(lit_len.size() - 257), 5);
  bits.put(0, 5);  // one distance code
  bits.put(std::uint32_t(hclen - 4), 4);
  for (std::size_t k = 0; k < hclen; ++k)
    bits.put(std::uint32_t(cl_len[std::size_t(CL_ORDER[k])]), 3);
  for (const auto& s : seq) {
    bits.code(cl_codes[std::size_t(s.symbol)], cl_len[std::size_t(s.symbol)]);
    if (s.extra_bits) bits.put(std::uint32_t(s.extra), s.extra_bits);
  }
  for (std::size_t r = 0; r < rows; ++r)
    for (const auto& s : row) {
      bits.code(lit_codes[std::size_t(s.symbol)], lit_len[std::size_t(s.symbol)]);
      if (s.symbol > 256) {
        if (s.extra_bits) bits.put(std::uint32_t(s.extra), s.extra_bits);
        bits.code(0, 1);  // distance 1
      }
    }
  bits.code(lit_codes[256], lit_len[256]);
  if (!final) {
    bits.put(0, 3);  // an empty stored block, which ends on a byte
    bits.align();
    bits.put(0x0000, 16);
    bits.put(0xffff, 16);
  }
  bits.align();
  return out;
}

// One part of the stream: rows [y0, y1), either repeats of the row above or rows to deflate.
struct Piece {
  int y0 = 0, y1 = 0;
  bool repeats = false;
  bool final = false;
  bool after_deflated = false;  // the rows before it were deflated too
  std::string z;
  std::uint32_t adler = ADLER_START;
  std::size_t length = 0;
};

// zlib's state is a few hundred KiB to set up: each thread keeps one per level and resets it
// (not with mingw-w64, where thread_local objects with destructors crash at thread exit).
struct ZStream {
  z_stream zs{};
  bool ready = false;
  ZStream() = default;
  ZStream(const ZStream&) = delete;
  ZStream& operator=(const ZStream&) = delete;
  ~ZStream() {
    if (ready) deflateEnd(&zs);
  }
  z_stream& fresh(int level) {
    if (!ready) {
      if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) _fail();
      ready = true;
    } else if (deflateReset(&zs) != Z_OK) {
      _fail();
    }
    return zs;
  }
};

void _deflate_piece(const QImage& img, bool alpha, int level, Piece& piece) {
  const std::size_t line = std::size_t(img.width()) * (alpha ? 4 : 3) + 1;
#ifdef __MINGW32__
  ZStream own;
  z_stream& zs = own.fresh(level);
#else
  thread_local std::array<ZStream, 10> kept;
  z_stream& zs = kept[std::size_t(level)].fresh(level);
#endif
  // A piece that follows deflated rows starts from their last 32 KiB, as one stream would.
  if (piece.after_deflated) {
    const int back = int(std::min<std::size_t>(std::size_t(piece.y0), WINDOW / line + 1));
    RowFilter before(img, alpha, piece.y0 - back);
    std::string dict;
    for (int y = piece.y0 - back; y < piece.y0; ++y)
      dict.append(reinterpret_cast<const char*>(before.next()), before.size());
    if (dict.size() > WINDOW) dict.erase(0, dict.size() - WINDOW);
    if (deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dict.data()), uInt(dict.size())) !=
        Z_OK)
      _fail();
  }
  piece.z.resize(std::max<std::size_t>(4096, line * std::size_t(piece.y1 - piece.y0) / 16));
  std::size_t used = 0;
  // Called again while zlib fills all the room it is given; a finish goes on to the stream's end.
  const auto pump = [&](int flush) {
    for (;;) {
      if (used == piece.z.size()) piece.z.resize(piece.z.size() * 2);
      zs.next_out = reinterpret_cast<Bytef*>(piece.z.data() + used);
      zs.avail_out = uInt(piece.z.size() - used);
      const int rc = deflate(&zs, flush);
      used = piece.z.size() - zs.avail_out;
      if (rc == Z_STREAM_END) return;
      if (rc != Z_OK && rc != Z_BUF_ERROR) _fail();
      if (flush != Z_FINISH && zs.avail_out != 0) return;
    }
  };
  RowFilter rows(img, alpha, piece.y0);
  for (int y = piece.y0; y < piece.y1; ++y) {
    const uchar* l = rows.next();
    piece.adler = libdeflate_adler32(piece.adler, l, rows.size());
    piece.length += rows.size();
    zs.next_in = const_cast<Bytef*>(l);
    zs.avail_in = uInt(rows.size());
    pump(Z_NO_FLUSH);
  }
  pump(piece.final ? Z_FINISH : Z_SYNC_FLUSH);  // a piece that is not the last ends on a byte
  piece.z.resize(used);
  piece.z.shrink_to_fit();
}

void _repeat_piece(const QImage& img, bool alpha, Piece& piece) {
  const std::size_t n = std::size_t(img.width()) * (alpha ? 4 : 3);
  const std::size_t rows = std::size_t(piece.y1 - piece.y0);
  piece.z = _repeat_block(n + 1, rows, piece.final);
  std::vector<uchar> line(n + 1, 0);
  line[0] = 2;
  const uLong one = libdeflate_adler32(ADLER_START, line.data(), line.size());
  for (std::size_t r = 0; r < rows; ++r)
    piece.adler = std::uint32_t(adler32_combine(piece.adler, one, z_off_t(line.size())));
  piece.length = rows * line.size();
}

// What one pass over the pixels tells: whether all are opaque, and which rows repeat the row
// above.
struct Scan {
  bool opaque = true;
  std::vector<char> same;
};

Scan _scan(const QImage& img) {
  const int w = img.width(), h = img.height();
  Scan scan;
  scan.same.assign(std::size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    const QRgb* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    if (y > 0 && std::memcmp(px, img.constScanLine(y - 1), std::size_t(w) * 4) == 0) {
      scan.same[std::size_t(y)] = 1;  // as opaque as the row above
      continue;
    }
    QRgb all = 0xff000000u;
    for (int x = 0; x < w; ++x) all &= px[x];
    scan.opaque = scan.opaque && qAlpha(all) == 255;
  }
  return scan;
}

// The pieces of the stream: runs of repeated rows, and the rows between in parts of about
// PIECE_BYTES.
std::vector<Piece> _plan(const QImage& img, bool alpha, const std::vector<char>& same) {
  const int h = img.height();
  const std::size_t line = std::size_t(img.width()) * (alpha ? 4 : 3) + 1;
  const int piece_rows = int(std::max<std::size_t>(1, PIECE_BYTES / line));
  std::vector<Piece> pieces;
  const auto add = [&](int y0, int y1, bool repeats) {
    for (int a = y0; a < y1; a = repeats ? y1 : a + piece_rows) {
      Piece p;
      p.y0 = a;
      p.y1 = repeats ? y1 : std::min(y1, a + piece_rows);
      p.repeats = repeats;
      p.after_deflated = !repeats && a > y0;
      pieces.push_back(std::move(p));
    }
  };
  int start = 0;  // of the rows not yet placed
  for (int y = 0; y < h;) {
    if (!same[std::size_t(y)]) {
      ++y;
      continue;
    }
    int end = y;
    while (end < h && same[std::size_t(end)]) ++end;
    if (end - y >= MIN_REPEAT_ROWS) {
      if (y > start) add(start, y, false);
      add(y, end, true);
      start = end;
    }
    y = end;
  }
  if (start < h) add(start, h, false);
  pieces.back().final = true;
  return pieces;
}

void _put32(uchar* at, std::uint32_t v) {
  at[0] = uchar(v >> 24);
  at[1] = uchar(v >> 16);
  at[2] = uchar(v >> 8);
  at[3] = uchar(v);
}

// Fills the chunk's length and CRC around `size` bytes of data already at `at` + 8.
std::size_t _chunk(uchar* at, const char* type, std::size_t size) {
  _put32(at, std::uint32_t(size));
  for (int i = 0; i < 4; ++i) at[4 + i] = uchar(type[i]);
  _put32(at + 8 + size, libdeflate_crc32(0, at + 4, size + 4));
  return size + 12;
}

}  // namespace

QByteArray encode_png(const QImage& image, int level) {
  if (level < 0 || level > 9) throw std::invalid_argument("the deflate level must be 0 to 9");
  const QImage img = _premultiplied(image);
  if (img.isNull() || img.width() < 1 || img.height() < 1)
    throw std::runtime_error("an empty image cannot be written as PNG");
  // Qt's own PNG writer spends most of its time choosing filters; the map's flat colours
  // compress as well with the "Up" filter on every row, at a fraction of the cost. An opaque
  // page is written without its alpha channel: a quarter less to compress.
  const Scan scan = _scan(img);
  const bool alpha = !scan.opaque;
  std::vector<Piece> pieces = _plan(img, alpha, scan.same);
  parallel_for(pieces.size(), [&](std::size_t k) {
    if (pieces[k].repeats) _repeat_piece(img, alpha, pieces[k]);
    else _deflate_piece(img, alpha, level, pieces[k]);
  });

  std::size_t z = 2 + 4;  // the zlib header and the checksum
  uLong adler = ADLER_START;
  for (const auto& p : pieces) {
    z += p.z.size();
    adler = adler32_combine(adler, p.adler, z_off_t(p.length));
  }
  constexpr std::size_t SIGNATURE = 8, IHDR = 13 + 12, IEND = 12;
  QByteArray png(qsizetype(SIGNATURE + IHDR + 12 + z + IEND), Qt::Uninitialized);
  uchar* out = reinterpret_cast<uchar*>(png.data());
  std::size_t at = 0;
  for (const char c : {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'}) out[at++] = uchar(c);
  _put32(out + at + 8, std::uint32_t(img.width()));
  _put32(out + at + 12, std::uint32_t(img.height()));
  out[at + 16] = 8;                                // bits per channel
  out[at + 17] = alpha ? 6 : 2;                    // RGBA or RGB
  out[at + 18] = out[at + 19] = out[at + 20] = 0;  // deflate, adaptive filters, no interlace
  at += _chunk(out + at, "IHDR", 13);
  uchar* data = out + at + 8;
  *data++ = 0x78;  // zlib header: deflate with a 32 KiB window
  *data++ = 0x5e;
  for (auto& p : pieces) {
    std::memcpy(data, p.z.data(), p.z.size());
    data += p.z.size();
    std::string().swap(p.z);
  }
  _put32(data, std::uint32_t(adler));
  at += _chunk(out + at, "IDAT", z);
  at += _chunk(out + at, "IEND", 0);
  return png;
}

}  // namespace mobrik

#include "core/palette.h"

#include <algorithm>
#include <charconv>

namespace mobrik {
namespace {

int _hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::array<int, 3>> parse_rgb(std::string_view color) {
  // Only the first seven characters are read, so "#00000022" reads as black.
  if (color.size() < 7 || color[0] != '#') return std::nullopt;
  std::array<int, 3> rgb{};
  for (int i = 0; i < 3; ++i) {
    const int hi = _hex_digit(color[1 + 2 * i]), lo = _hex_digit(color[2 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    rgb[i] = hi * 16 + lo;
  }
  return rgb;
}

std::string lighten(std::string_view color, double amount) {
  const auto rgb = parse_rgb(color);
  if (!rgb) throw std::invalid_argument("lighten: not a #rrggbb colour: " + std::string(color));
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "#";
  for (int c : *rgb) {
    int v = static_cast<int>(c + (255 - c) * amount);
    v = std::clamp(v, 0, 255);
    out += HEX[v / 16];
    out += HEX[v % 16];
  }
  return out;
}

std::string text_on(std::string_view fill) {
  if (std::find(DARK_FILLS.begin(), DARK_FILLS.end(), fill) != DARK_FILLS.end()) return "#ffffff";
  const auto rgb = parse_rgb(fill);
  if (!rgb) return "#333333";
  const double l = (0.299 * (*rgb)[0] + 0.587 * (*rgb)[1] + 0.114 * (*rgb)[2]) / 255;
  return l < 0.5 ? "#ffffff" : "#333333";
}

}  // namespace mobrik

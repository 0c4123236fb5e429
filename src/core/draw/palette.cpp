#include "core/draw/palette.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace mobrik {
namespace {

int _hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// WCAG relative luminance of sRGB channels 0-255.
double _luminance(int r, int g, int b) {
  const auto lin = [](int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

double _contrast(double la, double lb) {
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

std::string _hex(int r, int g, int b) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "#";
  for (int v : {r, g, b}) {
    v = std::clamp(v, 0, 255);
    out += HEX[v / 16];
    out += HEX[v % 16];
  }
  return out;
}

}  // namespace

std::optional<Rgba> parse_color(std::string_view color) {
  if (color.empty() || color[0] != '#') return std::nullopt;
  const std::string_view d = color.substr(1);
  if (d.size() != 3 && d.size() != 6 && d.size() != 8) return std::nullopt;
  int v[8];
  for (std::size_t i = 0; i < d.size(); ++i)
    if ((v[i] = _hex_digit(d[i])) < 0) return std::nullopt;
  if (d.size() == 3) return Rgba{v[0] * 17, v[1] * 17, v[2] * 17, 255};
  Rgba c{v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5], 255};
  if (d.size() == 8) c.a = v[6] * 16 + v[7];
  return c;
}

std::optional<std::array<int, 3>> parse_rgb(std::string_view color) {
  if (color.size() < 7) return std::nullopt;
  const auto c = parse_color(color.substr(0, 7));
  if (!c) return std::nullopt;
  return std::array<int, 3>{c->r, c->g, c->b};
}

std::string lighten(std::string_view color, double amount) {
  const auto rgb = parse_rgb(color);
  if (!rgb) throw std::invalid_argument("lighten: not a #rrggbb colour: " + std::string(color));
  const auto up = [amount](int c) { return static_cast<int>(c + (255 - c) * amount); };
  return _hex(up((*rgb)[0]), up((*rgb)[1]), up((*rgb)[2]));
}

std::string text_on(std::string_view fill) {
  constexpr std::string_view WHITE = "#ffffff", DARK = "#333333";
  const auto rgb = parse_rgb(fill);
  if (!rgb) return std::string(DARK);
  const bool listed = std::find(DARK_FILLS.begin(), DARK_FILLS.end(), fill) != DARK_FILLS.end();
  const double l = (0.299 * (*rgb)[0] + 0.587 * (*rgb)[1] + 0.114 * (*rgb)[2]) / 255;
  const std::string_view ink = listed || l < 0.5 ? WHITE : DARK;
  const std::string_view other = ink == WHITE ? DARK : WHITE;
  const double on_ink = *contrast_ratio(ink, fill), on_other = *contrast_ratio(other, fill);
  return std::string(on_ink < MIN_TEXT_CONTRAST && on_other > on_ink ? other : ink);
}

std::optional<double> contrast_ratio(std::string_view a, std::string_view b) {
  const auto ca = parse_color(a), cb = parse_color(b);
  if (!ca || !cb) return std::nullopt;
  return _contrast(_luminance(ca->r, ca->g, ca->b), _luminance(cb->r, cb->g, cb->b));
}

std::string readable_on(std::string_view color, std::string_view background, double min_ratio) {
  const auto c = parse_color(color), bg = parse_color(background);
  if (!c || !bg) return std::string(color);
  const double lb = _luminance(bg->r, bg->g, bg->b);
  if (_contrast(_luminance(c->r, c->g, c->b), lb) >= min_ratio) return std::string(color);
  // Toward whichever end of the scale lies further from the background.
  const bool darken = _contrast(0, lb) >= _contrast(1, lb);
  for (int step = 1; step <= 100; ++step) {
    const double t = step / 100.0;
    const auto move = [&](int v) {
      return static_cast<int>(darken ? v * (1 - t) : v + (255 - v) * t);
    };
    const int r = move(c->r), g = move(c->g), b = move(c->b);
    if (_contrast(_luminance(r, g, b), lb) >= min_ratio) return _hex(r, g, b);
  }
  return darken ? "#000000" : "#ffffff";
}

}  // namespace mobrik

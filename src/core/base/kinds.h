#pragma once

// Kinds that files spell as words. Each enum has one table of its file spellings, found by
// `kind_table(E)` next to the enum; `Kind<E>` holds a value and is made from a spelling written
// in the code only at compile time, so a misspelt kind does not compile, and comparing with a
// spelling costs nothing.

#include <compare>
#include <optional>
#include <string_view>

namespace mobrik {

template <typename E> struct KindSpelling {
  E value;
  std::string_view text;
};

/// The file spelling of `v`.
template <typename E> constexpr std::string_view kind_name(E v) {
  for (const auto& k : kind_table(v))
    if (k.value == v) return k.text;
  return {};
}

/// The kind spelled `text`, or absent.
template <typename E> constexpr std::optional<E> kind_from_name(std::string_view text) {
  for (const auto& k : kind_table(E{}))
    if (k.text == text) return k.value;
  return std::nullopt;
}

namespace detail {
// Reached only when a spelling is not in its table, which stops the compilation.
inline void unknown_kind_spelling() {}
}  // namespace detail

/// A kind of `E`, made from its value or from its spelling as a literal (checked at compile
/// time).
template <typename E> struct Kind {
  E value{};
  constexpr Kind() = default;
  constexpr Kind(E v) : value(v) {}  // NOLINT(google-explicit-constructor): a kind is its value
  consteval Kind(const char* text) : value(_parse(text)) {}  // NOLINT: spelt as in the files
  constexpr std::string_view name() const { return kind_name(value); }
  friend constexpr bool operator==(Kind a, Kind b) { return a.value == b.value; }
  // Kinds are keys of ordered sets (legend entries merge on their shape).
  friend constexpr auto operator<=>(Kind a, Kind b) { return a.value <=> b.value; }

 private:
  static consteval E _parse(const char* text) {
    if (auto v = kind_from_name<E>(text)) return *v;
    detail::unknown_kind_spelling();
    return E{};
  }
};

}  // namespace mobrik

#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace mobrik {

inline constexpr std::array<std::string_view, 2> KIH_KNOB = {"T366W", "S354C"};
inline constexpr std::array<std::string_view, 4> KIH_HOLE = {"L368A", "T366S", "Y349C", "Y407V"};
/// Fc effector-silencing substitutions.
inline constexpr std::array<std::string_view, 15> FC_NULL = {
    "A330S", "D265A", "G236R", "L234A", "L234F", "L235A", "L235E", "L328R",
    "N297A", "N297D", "N297G", "N297Q", "P329A", "P329G", "P331S"};

inline constexpr std::string_view KIH = "kih";
inline constexpr std::string_view FC = "fc_null";

/// A native conjugation site and the payloads one conjugation there adds per chain copy.
struct NativeSite {
  std::string_view site;
  int weight;
};
inline constexpr std::array<NativeSite, 4> ADC_NATIVE_WEIGHT = {
    {{"Hinge 1", 1}, {"Hinge 2", 1}, {"Hinge 3", 1}, {"CL", 1}}};

/// An engineered-cysteine site: the label, the domain subtype it must be found on, the weight.
struct ThiomabSite {
  std::string_view label;
  std::string_view domain;
  int weight;
};
inline constexpr std::array<ThiomabSite, 3> THIOMAB_CYS = {
    {{"V205C", "CL", 1}, {"A118C", "CH1", 1}, {"S239C", "CH2", 1}}};

/// "kih" for a knob-into-hole label, else "fc_null" for an effector-silencing one, else absent.
std::optional<std::string_view> classify(std::string_view label);

/// "knob" or "hole" for a knob-into-hole label, else absent.
std::optional<std::string_view> kih_role(std::string_view label);

}  // namespace mobrik

#pragma once
// Numbered, fully deterministic history contents: the save loop of history_save_child writes
// them one after another, and the test that kills it checks the file against them.
#include <string>
#include <vector>

#include "core/store/history.h"
#include "core/store/history_file.h"

namespace mobrik::fixtures {

// prefix followed by n; appended, since `"C" + std::to_string(n)` trips a false -Wrestrict.
inline std::string numbered(const char* prefix, int n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

inline std::vector<Json> history_version_json(int k) {
  static const std::string AA = "ACDEFGHIKLMNPQRSTVWY";
  const std::string stamp = "2024-01-02T03:04:05Z";
  Json antibodies = Json::array();
  const int n = 20 + (k * 37) % 180;  // sizes vary, so saves take different times
  for (int i = 0; i < n; ++i) {
    Json chains = Json::array();
    for (int c = 0; c < 3; ++c) {
      std::string seq;
      for (int r = 0; r < 450; ++r) seq += AA[static_cast<std::size_t>((r * 7 + i + c + k) % 20)];
      chains.push_back({{"name", numbered("C", i * 3 + c)},
                        {"seq", seq},
                        {"targets", Json::array({numbered("T", c)})},
                        {"plasmid", ""},
                        {"chain_name", ""}});
    }
    antibodies.push_back({{"id", numbered("a", i)},
                          {"name", numbered("Ab ", i)},
                          {"chains", chains},
                          {"title", numbered("v", k)},
                          {"adc", Json::array()},
                          {"adc_method", "THIOmab"},
                          {"created", stamp},
                          {"updated", stamp}});
  }
  Json project = {{"id", "p1"},
                  {"name", numbered("v", k)},
                  {"created", stamp},
                  {"updated", stamp},
                  {"antibodies", antibodies},
                  {"target_colors", Json::object()},
                  {"auto_target_colors", Json::object()},
                  {"drug_colors", Json::object()},
                  {"auto_drug_colors", Json::object()},
                  {"layouts", Json::array()}};
  return {project};
}

inline std::vector<ProjectRecord> history_version(int k) {
  std::vector<ProjectRecord> out;
  for (auto& p : history_version_json(k)) out.push_back(project_from_json(std::move(p)));
  return out;
}

/// The number k of a saved version, read from its project's name "v<k>"; -1 when absent.
inline int history_version_number(const Json& doc) {
  try {
    return std::stoi(doc.at("projects").at(0).at("name").get<std::string>().substr(1));
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace mobrik::fixtures

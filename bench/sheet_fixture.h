#pragma once

// A project of whole kappa or lambda IgG1s from the shared table (every fourth a conjugate) and
// one layout sheet of rows × cols of them, in the history file's records.

#include <string>

#include <nlohmann/json.hpp>

#include "core/store/history_file.h"

#include "bench/fv_table.h"
#include "core/sequence/io_chains.h"

namespace mobrik::bench {

struct SheetFixture {
  ProjectRecord project;
  LayoutRecord layout;
  int drawable = 0;  ///< antibodies placed (rows × cols when the table is there)
};

inline SheetFixture sheet_fixture(int rows, int cols) {
  using Json = nlohmann::ordered_json;
  SheetFixture out;
  Json project = {{"id", "p1"},
                 {"name", "Bench"},
                 {"antibodies", Json::array()},
                 {"target_colors", Json::object()},
                 {"auto_target_colors", Json::object()},
                 {"drug_colors", Json::object()},
                 {"auto_drug_colors", Json::object()}};
  Json cells = Json::array();
  int n = 0;
  for (const auto& row : read_fv_table()) {
    if (n == rows * cols) break;
    if (row.format != "Whole mAb") continue;
    const std::string target = row.target.substr(0, row.target.find('/'));
    // Appending (not "a" + …) sidesteps a false -Wrestrict of g++ 12.
    std::string id = "a", heavy = "H", light = "L";
    id.append(std::to_string(++n));
    heavy.append(id);
    light.append(id);
    Json ab = {{"id", id},
               {"name", row.name},
               {"chains", Json::array()},
               {"title", row.name},
               {"adc", Json::array()},
               {"adc_method", "THIOmab"},
               {"created", "2024-01-01T00:00:00Z"},
               {"updated", "2024-01-01T00:00:00Z"}};
    ab["chains"].push_back(chain_to_json({heavy, heavy_chain(row.vh), {target}, "", ""}));
    ab["chains"].push_back(
        chain_to_json({light, light_chain(row.vl, row.lambda()), {target}, "", ""}));
    if (n % 4 == 0)
      ab["adc"].push_back(
          {{"payload", "MMAE"},
           {"linker", "vc"},
           {"dar", 4},
           {"sites",
            {{{"chain", light}, {"domain", "CL"}}, {{"chain", heavy}, {"domain", "Hinge 2"}}}}});
    project["antibodies"].push_back(ab);
    if ((n - 1) % cols == 0) cells.push_back(Json::array());
    cells.back().push_back(id);
  }
  out.drawable = n;
  out.project = project_from_json(std::move(project));
  out.layout = layout_from_json(Json{{"id", "l1"},     {"name", "Bench"},    {"rows", rows},
                                     {"cols", cols},   {"cells", cells},     {"show_codes", true},
                                     {"show_legend", true}});
  return out;
}

}  // namespace mobrik::bench

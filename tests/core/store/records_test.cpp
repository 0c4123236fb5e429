#include "core/store/records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/store/history_file.h"

namespace mobrik {
namespace {

const char* DAMAGED = R"({"id": "p1", "name": 7, "antibodies": [
      {"id": "a1", "name": "Ab", "title": null, "adc_method": 3,
       "chains": [{"name": "H", "targets": ["HER2", "", "CD3"]}, {"targets": ["HER2"]}, 5]},
      "not a record", {"id": 2, "name": "no string id"}],
    "layouts": [{"id": "l1", "cells": [["a1", null, ""], "row", [7, "a9"]]}, 3],
    "target_colors": {"her2": "#123456", "cd3": 5}, "drug_colors": {"mmae|": {"color": "#111111"},
      "x|": "#222222"}, "auto_drug_colors": []})";

// Every field of a damaged record reads as its default; what could not be typed is written back
// as it was.
TEST(Records, DamagedFieldsReadAsDefaultsAndAreWrittenBackAsStored) {
  const Json stored = Json::parse(DAMAGED);
  const ProjectRecord p = project_from_json(Json(stored));
  EXPECT_EQ(p.id, "p1");
  EXPECT_EQ(p.name, "") << "a name that is no string";
  ASSERT_EQ(p.antibodies.size(), 2u) << "records that are objects";
  const AntibodyRecord* ab = p.antibody("a1");
  ASSERT_NE(ab, nullptr);
  EXPECT_EQ(ab->title, "");
  EXPECT_EQ(ab->adc_method, DEFAULT_ADC_METHOD);
  EXPECT_EQ(ab->chains.size(), 3u);
  EXPECT_EQ(ab->targets(), (std::vector<std::string>{"HER2", "CD3"}));
  EXPECT_EQ(p.antibody("2"), nullptr) << "ids are strings";
  EXPECT_EQ(p.antibody("missing"), nullptr);
  ASSERT_EQ(p.layouts.size(), 1u);
  const LayoutRecord* l = p.layout("l1");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->grid(), (std::pair{1, 1}));
  EXPECT_EQ(l->cell_ids(), (std::vector<std::optional<std::string>>{"a1"}));
  EXPECT_EQ(l->filled(), 2u) << "every stored cell that holds an id";
  EXPECT_TRUE(l->show_codes && l->show_legend);
  EXPECT_EQ(color_map(p.target_colors), (std::map<std::string, std::string>{{"her2", "#123456"}}));
  EXPECT_EQ(p.drug_colors.size(), 1u);
  EXPECT_TRUE(p.auto_drug_colors.empty());

  // Written back: the values that could not be typed as they were, records that are no
  // objects left to the loader.
  const Json back = project_to_json(p);
  EXPECT_EQ(back["name"], 7);
  EXPECT_EQ(back["antibodies"][0], stored["antibodies"][0]);
  EXPECT_EQ(back["layouts"][0], stored["layouts"][0]);
  for (const char* key : {"target_colors", "drug_colors", "auto_drug_colors"})
    EXPECT_EQ(back[key], stored[key]) << key;
}

// Records the program writes come back the same, field for field and byte for byte.
TEST(Records, WhatIsWrittenReadsBackTheSame) {
  ProjectRecord p;
  p.id = "p1";
  p.name = "Lab \"B\" µ";
  p.created = p.updated = "2024-01-02T03:04:05Z";
  AntibodyRecord a;
  a.id = "a1";
  a.name = "Tras";
  a.chains = {{"C1", "EVQL", {"HER2", "CD3"}, "HC", "pMB1"}};
  a.adc = {{"MMAE", "vc", 4, {{"C1", "Hinge 1"}}, "#d62728", std::nullopt}};
  a.created = a.updated = p.created;
  p.antibodies = {a};
  p.target_colors = {{"her2", "#1f77b4"}, {"cd3", "#aa0000"}};
  p.drug_colors = {{"mmae|vc", {"#111111", "#222222", std::nullopt}}};
  LayoutRecord l;
  l.id = "l1";
  l.rows = 1;
  l.cols = 2;
  l.cells = {{"a1", std::nullopt}};
  l.created = l.updated = p.created;
  p.layouts = {l};
  const Json once = project_to_json(p);
  const ProjectRecord again = project_from_json(Json(once));
  EXPECT_EQ(again, p);
  EXPECT_EQ(project_to_json(again).dump(2), once.dump(2));
}

}  // namespace
}  // namespace mobrik

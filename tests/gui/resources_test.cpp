#include "gui/resources.h"

#include <filesystem>

#include <QDir>
#include <gtest/gtest.h>

#include "test_util.h"

namespace mobrik {
namespace {

TEST(ResourceDir, FoundBesideTheProgramOrUnderItsInstallPrefix) {
  test::TempDir root;
  const auto q = [](const std::filesystem::path& p) { return QString::fromStdString(p.string()); };
  const auto build = root.path / "build", bin = root.path / "usr" / "bin";
  std::filesystem::create_directories(build / "resources");
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(root.path / "usr" / "share" / "mobrik");
  EXPECT_EQ(resource_dir(q(build)), q(build / "resources"));
  EXPECT_EQ(resource_dir(q(bin)), q(root.path / "usr" / "share" / "mobrik"));
  // Nothing anywhere: the folder beside the program, whose files then simply are missing.
  EXPECT_EQ(resource_dir(q(root.path)), q(root.path / "resources"));
}

}  // namespace
}  // namespace mobrik

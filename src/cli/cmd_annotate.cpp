#include "cli/cli.h"

namespace mobrik::cli {
int cmd_annotate(const Args&) { return 0; }
}  // namespace mobrik::cli

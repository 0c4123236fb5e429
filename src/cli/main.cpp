#include <iostream>

#include "cli/cli.h"
#include "core/base/version.h"

namespace mobrik::cli {
namespace {

struct Command {
  const char* name;
  int (*run)(const Args&);
  const char* usage;
};

// Sub-commands in the order --help lists them.
const Command COMMANDS[] = {
    {"annotate", cmd_annotate,
     "annotate [--json] [FILE|-|--example]\n"
     "      Split every FASTA record into its domains; one line per chain: code, tab,\n"
     "      architecture. --json prints the segments."},
    {"scene", cmd_scene,
     "scene [OPTIONS] [FILE|-|--example]\n"
     "      Print the structure map of one antibody (its chains as FASTA) as JSON.\n"
     "      --title T; --target-colors FILE (JSON antigen -> colour); --adc FILE (JSON\n"
     "      list of payload groups: payload, linker, dar, sites [{chain, domain}], color,\n"
     "      inner_color); --drug-colors FILE (JSON drug key -> {color, inner_color,\n"
     "      auto}); --label-font sans|serif|mono; --label-size N; export filters\n"
     "      --no-structure --no-sequences --no-domain-labels --no-target-labels\n"
     "      --no-fc-tag --no-legend --no-seq-domains --no-seq-mutations --no-cdrs."},
    {"render", cmd_render,
     "render [OPTIONS] -o OUT [FILE|-|--example]\n"
     "      Draw the structure map into OUT by its ending: .svg, .png (--scale S, default\n"
     "      2.4), .pdf (one A4 or Letter page, as the locale measures, the map fitted\n"
     "      inside margins) or .txt (the name from --title, or \"Antibody\", then each\n"
     "      chain's code and sequence). Takes the options of scene; --transparent drops\n"
     "      the background, which a map without sequences never has."},
    {"sheet", cmd_sheet,
     "sheet --history FILE [--project ID|NAME] --layout ID|NAME\n"
     "      -o OUT.svg|OUT.png|OUT.pdf [--width N] [--transparent]\n"
     "      Write one layout sheet of a stored history as SVG, PNG (at twice the width)\n"
     "      or PDF (one page, as render's); width 600-4000, default 1200. The history is\n"
     "      only read."},
    {"export", cmd_export,
     "export --history FILE --dir DIR [--project ID|NAME]... [--antibody ID|NAME]...\n"
     "      [--formats png,svg,pdf,txt] [--content full|map|seq] [--no-domain-labels]\n"
     "      [--no-target-labels] [--no-fc-tag] [--no-legend] [--no-seq-domains]\n"
     "      [--no-seq-mutations] [--no-cdrs]\n"
     "      Save the maps of the named antibodies (all of the chosen projects' when none\n"
     "      is named; a name picks every antibody of that name) into DIR as\n"
     "      project_antibody_content files, never overwriting one (default format png).\n"
     "      The history is only read."},
    {"list", cmd_list,
     "list [--history FILE]\n"
     "      Print the History tree of a history file (default: the application's own),\n"
     "      as the History pane shows it: projects, antibodies with their targets,\n"
     "      layout sheets with their size and filled cells. The history is only read."},
};

void print_help(std::ostream& out) {
  out << "Usage: mobrik-cli COMMAND [OPTIONS]\n"
         "Structure maps of antibody constructs, from the shell.\n\nCommands:\n";
  for (const auto& c : COMMANDS) out << "  " << c.usage << "\n";
  out << "\n  --help      show this text\n  --version   print the version\n"
         "\nFASTA input comes from FILE, from standard input (\"-\" or no FILE) or from\n"
         "the built-in example (--example).\n";
}

int run(int argc, char** argv) {
  if (argc < 2) throw UsageError("no command given (try --help)");
  const std::string first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    print_help(std::cout);
    finish_output();
    return 0;
  }
  if (first == "--version") {
    std::cout << "mobrik-cli " << VERSION << "\n";
    finish_output();
    return 0;
  }
  for (const auto& c : COMMANDS) {
    if (first == c.name) return c.run(Args(argv + 2, argv + argc));
  }
  throw UsageError("unknown command '" + first + "' (try --help)");
}

}  // namespace

}  // namespace mobrik::cli

int main(int argc, char** argv) {
  using namespace mobrik::cli;
  try {
    return run(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "mobrik-cli: " << visible(e.what()) << '\n';
    return 2;
  } catch (const std::exception& e) {
    // Messages quote names from the files read, which may hold terminal control codes.
    std::cerr << "mobrik-cli: " << visible(e.what()) << '\n';
    return 1;
  }
}

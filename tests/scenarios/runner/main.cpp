// scenario_runner --player PROGRAM --kit PROGRAM --work DIR SCENARIO
//   runs the scenario folder SCENARIO (README: "Scenario tests") with the
//   player and the piece kit named, in the work folder DIR (emptied first);
//   exit status 0 when it passes, 1 when it fails, 2 for a wrong command
#include <cstdio>
#include <cstring>
#include <iostream>

#include "tests/scenarios/runner/scenario.h"

int main(int argc, char** argv) {
  scenario::Paths paths;
  for (int i = 1; i < argc; ++i) {
    std::string* field = nullptr;
    if (std::strcmp(argv[i], "--player") == 0) {
      field = &paths.player;
    } else if (std::strcmp(argv[i], "--kit") == 0) {
      field = &paths.kit;
    } else if (std::strcmp(argv[i], "--work") == 0) {
      field = &paths.work;
    } else if (argv[i][0] != '-' && paths.scenario.empty()) {
      paths.scenario = argv[i];
      continue;
    }
    if (!field || i + 1 >= argc) {
      paths.scenario.clear();
      break;
    }
    *field = argv[++i];
  }
  if (paths.player.empty() || paths.kit.empty() || paths.work.empty() || paths.scenario.empty()) {
    std::fprintf(stderr,
                 "usage: scenario_runner --player PROGRAM --kit PROGRAM --work DIR SCENARIO\n");
    return 2;
  }
  return scenario::run_scenario(paths, std::cout) ? 0 : 1;
}

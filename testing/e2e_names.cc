/*
 * Builds an expected transcript line and probes for tmux.
 */
#include "testing/e2e_names.h"

namespace e2e {

std::string OrphanLine(const std::string& tic) {
  return tic + std::string(20, ' ') + "Orphaned TIC file...\n";
}

// A tmux that cannot be started ends with 127, so false.
bool TmuxInstalled() { return RunProgram(".", {"tmux", "-V"}).exit_code == 0; }

}  // namespace e2e

/*
 * Reads the descriptor limit with getrlimit and raises the soft limit with setrlimit; a failed
 * read returns zeros for both values.
 */
#include "server/open_file_limit.h"

#include <sys/resource.h>

namespace zant {

OpenFileLimit CurrentOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
  return {limit.rlim_cur, limit.rlim_max};
}

OpenFileLimit RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // The result is taken only on success, so a refused raise reports the soft limit still in
    // force.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return {limit.rlim_cur, limit.rlim_max};
}

}  // namespace zant

// Placeholder: the index file is being written.
#include "platform/index_file.h"

namespace platform {
int maxKeysPerPage(int keyLength) {
  int m = 1016 / (keyLength + 8);
  if (m % 2 == 0) return m - 1;
  return m >= 5 ? m - 2 : m;
}
}  // namespace platform

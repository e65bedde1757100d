/*
 * Hands out one static 6 x 13 metrics object, built at first call.
 */
#include "setup/wizard/pictures/text_metrics.h"

namespace setup::wizard {

const TextMetrics& defaultTextMetrics() {
  static const FixedCellMetrics metrics(6, 13);
  return metrics;
}

}  // namespace setup::wizard

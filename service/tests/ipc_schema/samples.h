#pragma once

#include <vector>

#include "ipc/data.h"

namespace kestrova::ipc::testing {

// One message of every variant, in position order, with contents that use
// every field (non-default values, escapes, extremes).
std::vector<Data> all_variant_samples();

// A configuration pair with every field set.
ConfigPair full_config_pair();

}  // namespace kestrova::ipc::testing

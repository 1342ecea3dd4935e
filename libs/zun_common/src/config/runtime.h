#pragma once

// Process-wide pieces of the configuration store that tests must be able to
// steer: the clock of its retries and rate limiters, and a reset of every
// cached record and value.

#include "clock/clock.h"

namespace zun_common::config {

clock::Clock& store_clock();

namespace testing {
// The clock used by the store (null: the system clock).
void set_store_clock(clock::Clock* clock);
// Forgets the loaded records, the key-pair cache, the machine identifier and
// the temporary password, so the next use loads from the files again. Waits
// for background stores first.
void reset_store();
// Waits until every background store (the key-pair write) has finished.
void wait_for_background_stores();
}  // namespace testing

}  // namespace zun_common::config

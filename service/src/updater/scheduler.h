#pragma once

// The automatic-update scheduler, the body of the "kestrova-auto-update" thread.

namespace kestrova::updater {

// Runs until the process ends.
void run_scheduler();

}  // namespace kestrova::updater

#pragma once

// The state of a file job, shared by the session's job table and the
// connection manager's log of file actions.

namespace app {

enum class JobState { none, inProgress, done, error, paused };

}  // namespace app

#pragma once

// The C entry point that the shell finds in libApp.so. It takes the launch
// arguments without the program name, runs the UI until the last window
// closes or the process is asked to stop, and returns the exit status.
extern "C" __attribute__((visibility("default"))) int kestrova_app_run(int argc, char** argv);

// A link of the program's scheme that the system hands to the running
// application (a second start with a link). Any thread, also before or after
// the run: a link that comes before the run waits for it. Answers 1 when the
// link was taken, 0 once the run has ended.
extern "C" __attribute__((visibility("default"))) int kestrova_app_open_link(const char* link);

#pragma once

// The C entry point that the shell finds in libApp.so. It takes the launch
// arguments without the program name, runs the UI until the last window
// closes or the process is asked to stop, and returns the exit status.
extern "C" __attribute__((visibility("default"))) int kestrova_app_run(int argc, char** argv);

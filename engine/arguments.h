// The program's command-line arguments: help, version and the one-shot runs for scripts.
#pragma once

// Runs what the arguments ask for before anything else is printed or any file is touched.
// Returns the process's exit status, or -1 when there are none and the engine is to start.
int run_arguments(int argc, char** argv);

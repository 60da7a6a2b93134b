// Compiles: the commands call the shell. It shows that the probes build at all.
#include "shell/app.hpp"

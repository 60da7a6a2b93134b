// Must not compile: the portable shell never sees its GTK backend.
#include "shell/gtk/run.hpp"

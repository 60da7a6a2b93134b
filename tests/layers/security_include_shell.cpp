// The vault's file format must not reach up into the shell that stores it.
#include "shell/files.hpp"

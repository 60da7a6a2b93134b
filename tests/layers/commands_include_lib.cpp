// Must not compile: the commands never see the layer that dispatches them.
#include "lib/app_state.hpp"

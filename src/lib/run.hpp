#pragma once

namespace app_lib {

// The whole start-up: registers the shell services, the setup step and the
// command dispatcher, builds the configuration and runs the event loop.
int run(int argc, char** argv);

}  // namespace app_lib

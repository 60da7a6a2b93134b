#pragma once

#include <string>
#include <string_view>

#include "audio/emitter.hpp"
#include "audio/source.hpp"
#include "runtime/task.hpp"
#include "shell/app.hpp"

namespace app_lib::commands::audio::start {

// The reply of each kind: "tap", "synthetic", "idle", "denied".
std::string_view reply_text(app_lib::audio::SpectrumSource kind);

// Ends the emitter in the slot, builds the source for `provider` and starts a
// new emitter when there are frames; the slot is locked throughout.
app_lib::audio::SpectrumSource start_audio_capture(runtime::TaskSlot& slot,
                                                   std::string_view provider,
                                                   app_lib::audio::emitter::Emit emit,
                                                   app_lib::audio::emitter::Settings settings = {});

// The command body: the app's `audio_task` slot, its events to every window,
// its emitter settings if it has any.
shell::Reply start_audio_capture(shell::App& app, runtime::TaskSlot& slot,
                                 const std::string& provider);

}  // namespace app_lib::commands::audio::start

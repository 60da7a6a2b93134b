#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/macos/sys.hpp"
#include "runtime/json.hpp"

// A simulated audio system behind the calls of audio/macos/sys, for systems
// without Core Audio: running applications with their process objects, a
// default output device, process taps, aggregate devices with IO procedures
// and an IO thread that feeds them generated audio. Every object the program
// is given is counted, so that tests can see what was left alive or released
// once too often.
namespace app_lib::platform::audio {

namespace sys = app_lib::audio::macos::sys;

struct RunningApplication {
  std::string bundle_identifier;
  std::int32_t pid = 0;
  // What the pid translates to: none for a fresh process object, 0 for none at all.
  std::optional<sys::AudioObjectID> process_object;
};

enum class Waveform { silence, sine, noise };

struct Signal {
  Waveform waveform = Waveform::silence;
  double frequency = 1000.0;  // Hz, for the sine
  double amplitude = 0.5;
  std::uint32_t seed = 1;  // for the noise
};

struct BufferLayout {
  double sample_rate = 48000.0;
  std::uint32_t channels = 2;
  bool interleaved = true;     // one buffer of all channels, or one buffer per channel
  std::uint32_t frames = 512;  // per IO cycle
  // The tap format's flags; none for float, packed and (when so) non-interleaved.
  std::optional<std::uint32_t> format_flags;
};

// Realtime: a thread per running device calls its blocks once per buffer
// duration. Manual: nothing runs until run_cycle.
enum class Clocking { realtime, manual };

struct OutputDevice {
  std::optional<std::string> uid;  // none: the device answers its UID with no string
};

struct Configuration {
  std::vector<RunningApplication> applications;  // in the order the framework lists them
  std::optional<OutputDevice> default_output = OutputDevice{"BuiltInSpeakerDevice"};
  Signal signal;
  BufferLayout layout;
  Clocking clocking = Clocking::realtime;
};

// What the run-time look-up of the process-tap functions finds.
struct Loader {
  bool library = true;
  bool create_function = true;
  bool destroy_function = true;
};

// The calls whose outcome tests can choose.
enum class Call {
  translate_pid,        // 'id2p'
  read_tap_format,      // 'tfmt'
  read_default_output,  // 'dOut'
  read_device_uid,      // 'uid '
  create_process_tap,
  destroy_process_tap,
  create_aggregate_device,
  destroy_aggregate_device,
  create_io_proc,
  destroy_io_proc,
  start_device,
  stop_device,
};

struct TapRecord {
  sys::AudioObjectID id = 0;
  std::string initializer;
  std::vector<sys::AudioObjectID> processes;
  std::string uuid;
  bool alive = false;
};

struct AggregateRecord {
  sys::AudioObjectID id = 0;
  runtime::Json description;  // the dictionary it was made from, in the order given
  bool alive = false;
  bool running = false;
  std::uint64_t cycles = 0;  // IO cycles that reached a block
};

// One buffer of a hand-made IO cycle; byte_size need not be a multiple of 4.
struct RawBuffer {
  std::uint32_t channels = 1;
  std::uint32_t byte_size = 0;
  std::vector<float> floats;  // at least byte_size bytes
  bool null_data = false;

  static RawBuffer of(std::uint32_t channels, std::vector<float> floats);
  static RawBuffer bytes(std::uint32_t channels, std::uint32_t byte_size);
};

// Empties the system and sets it up anew. Only while the program holds none
// of its objects; running devices are stopped first.
void reset(Configuration configuration = {});
Configuration configuration();
void set_signal(Signal signal);

// Takes effect at the next look-up; the program looks up once per process.
void set_loader(Loader loader);
int library_opens();

// Every later call of that kind answers `status` and does nothing. Status 0
// makes a call that creates or reads an object succeed without one.
void fail(Call call, sys::OSStatus status);
void clear_failures();
// The message answers nil (0 for a count).
void answer_nil(std::string_view selector);
// objc_getClass finds no class of that name.
void remove_class(std::string_view name);

std::vector<TapRecord> taps();
std::vector<AggregateRecord> aggregate_devices();
std::vector<sys::AudioObjectID> running_devices();

// The program's calls in order: Core Audio functions by name, releases as
// "CFRelease <kind>", "-[<kind> release]" and "_Block_release".
std::vector<std::string> calls();
void clear_calls();

// Live objects the program holds a reference to, by kind; empty when it holds none.
std::map<std::string, int> census();
// Over-releases and other misuse, in the order they happened.
std::vector<std::string> faults();

// One IO cycle of a running device on the calling thread, with generated
// audio, or with these buffers (none: no buffer list at all). False when the
// device is not running.
bool run_cycle(sys::AudioObjectID device);
bool run_cycle(sys::AudioObjectID device, const std::optional<std::vector<RawBuffer>>& buffers);

// CPU time of the IO cycles since the process started, each part on the
// thread clock of the thread that ran the cycle: the generation of the
// cycles' audio, which stands in for the hardware, and the calls of the
// program's IO blocks. Neither is touched by a reset.
struct CycleCpu {
  std::chrono::nanoseconds generation{0};
  std::chrono::nanoseconds blocks{0};
};
CycleCpu cycle_cpu();

// A configuration (and loader) from a JSON text; the error says what is wrong.
struct EnvironmentSetup {
  Configuration configuration;
  Loader loader;
};
std::expected<EnvironmentSetup, std::string> parse_setup(std::string_view text);

// The name of the environment variable read at the first use of the simulation.
inline constexpr const char* kEnvironmentVariable = "QUAVELY_SIMULATED_AUDIO";

}  // namespace app_lib::platform::audio

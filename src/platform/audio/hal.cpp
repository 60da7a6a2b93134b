// The hardware side of the simulation: the system object, process objects, the
// default output device, process taps, aggregate devices, IO procedures and
// the IO threads, with the loader that hands out the process-tap functions.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include <time.h>

#include <fmt/format.h>

#include "platform/audio/state.hpp"
#include "runtime/log.hpp"

namespace app_lib::platform::audio {
namespace {

using sys::AudioObjectID;
using sys::OSStatus;

std::optional<OSStatus> failure(Simulation& s, Call call) {
  auto it = s.failures.find(call);
  if (it == s.failures.end()) return std::nullopt;
  return it->second;
}

Device* find_device(Simulation& s, AudioObjectID id) {
  for (auto& device : s.devices) {
    if (device->id == id) return device.get();
  }
  return nullptr;
}

Device* live_device(Simulation& s, AudioObjectID id) {
  Device* device = find_device(s, id);
  return device && device->alive ? device : nullptr;
}

bool any_running(const Device& device) {
  return std::ranges::any_of(device.procs, [](const IoProc& p) { return p.running; });
}

// Waits for a cycle in progress on another thread, so that after a stop no
// block is called again.
void wait_for_cycle(Simulation& s, std::unique_lock<std::mutex>& lock, Device& device) {
  if (device.cycle_thread == std::this_thread::get_id()) return;
  s.changed.wait(lock, [&] { return !device.in_cycle; });
}

// Stops the device's thread once none of its procedures runs; joined by the caller, unlocked.
std::jthread idle_thread(Device& device) {
  if (any_running(device)) return {};
  if (device.thread.get_id() == std::this_thread::get_id()) {
    device.thread.detach();
    return {};
  }
  return std::move(device.thread);
}

void join_unlocked(std::unique_lock<std::mutex>& lock, std::jthread thread) {
  if (!thread.joinable()) return;
  thread.request_stop();
  lock.unlock();
  thread.join();
  lock.lock();
}

// After procedures were stopped: lets a cycle in progress end, then ends the
// device's thread once nothing runs on it. The lock is let go meanwhile.
void settle(Simulation& s, std::unique_lock<std::mutex>& lock, Device& device) {
  wait_for_cycle(s, lock, device);
  join_unlocked(lock, idle_thread(device));
}

IoProc* find_proc(Device& device, sys::AudioDeviceIOProcID handle) {
  auto it = std::ranges::find_if(device.procs, [&](const IoProc& p) { return p.id == handle; });
  return it == device.procs.end() ? nullptr : &*it;
}

std::chrono::nanoseconds thread_cpu_now() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The signal's sample `index` at the layout's rate.
float sample(const Signal& signal, double rate, std::uint64_t index, std::uint32_t& noise) {
  switch (signal.waveform) {
    case Waveform::silence:
      return 0.0f;
    case Waveform::sine: {
      double turns = std::fmod(signal.frequency * (static_cast<double>(index) / rate), 1.0);
      return static_cast<float>(signal.amplitude * std::sin(2.0 * std::numbers::pi * turns));
    }
    case Waveform::noise:
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      return static_cast<float>(signal.amplitude * (noise / 2147483648.0 - 1.0));
  }
  return 0.0f;
}

struct BufferListStorage {
  sys::AudioBufferList* list = nullptr;
  explicit BufferListStorage(std::size_t buffers) {
    std::size_t size = offsetof(sys::AudioBufferList, mBuffers) +
                       std::max<std::size_t>(buffers, 1) * sizeof(sys::AudioBuffer);
    list = static_cast<sys::AudioBufferList*>(std::calloc(1, size));
    if (list == nullptr) std::abort();
    list->mNumberBuffers = static_cast<sys::UInt32>(buffers);
  }
  ~BufferListStorage() { std::free(list); }
  BufferListStorage(const BufferListStorage&) = delete;
  BufferListStorage& operator=(const BufferListStorage&) = delete;
  sys::AudioBuffer& operator[](std::size_t i) { return list->mBuffers[i]; }
};

// One IO cycle's generated buffers, made once per thread so the cycle allocates nothing.
struct Generated {
  BufferLayout layout;
  std::vector<float> samples;
  BufferListStorage buffers;

  explicit Generated(const BufferLayout& l)
      : layout(l),
        samples(std::size_t(l.frames) * l.channels),
        buffers(l.interleaved ? 1 : l.channels) {
    if (l.interleaved) {
      buffers[0] = {l.channels, static_cast<sys::UInt32>(samples.size() * 4), samples.data()};
    } else {
      for (std::uint32_t c = 0; c < l.channels; ++c) {
        buffers[c] = {1, l.frames * 4, samples.data() + std::size_t(c) * l.frames};
      }
    }
  }

  // Counts its own CPU time as the generation's, with the lock held.
  void fill(Simulation& s, const Signal& signal, Device& device) {
    const auto start = thread_cpu_now();
    for (std::uint32_t f = 0; f < layout.frames; ++f) {
      float value = sample(signal, layout.sample_rate, device.sample_index++, device.noise_state);
      for (std::uint32_t c = 0; c < layout.channels; ++c) {
        std::size_t at = layout.interleaved ? std::size_t(f) * layout.channels + c
                                            : std::size_t(c) * layout.frames + f;
        samples[at] = value;
      }
    }
    s.cycle_cpu.generation += thread_cpu_now() - start;
  }
};

// Calls every running procedure's block once, unlocked, with `input`.
bool cycle(Simulation& s, std::unique_lock<std::mutex>& lock, Device& device,
           const sys::AudioBufferList* input, std::vector<void*>& blocks) {
  blocks.clear();
  for (const auto& proc : device.procs) {
    if (proc.running) blocks.push_back(proc.block);
  }
  if (blocks.empty()) return false;
  device.in_cycle = true;
  device.cycle_thread = std::this_thread::get_id();
  sys::AudioTimeStamp now{};
  now.mSampleTime = static_cast<double>(device.sample_index);
  sys::AudioBufferList output{};
  lock.unlock();
  const auto start = thread_cpu_now();
  for (void* block : blocks) {
    auto* literal = static_cast<sys::BlockLiteral*>(block);
    reinterpret_cast<sys::IOBlockInvoke>(literal->invoke)(block, &now, input, &now, &output, &now);
  }
  const auto spent = thread_cpu_now() - start;
  lock.lock();
  s.cycle_cpu.blocks += spent;
  device.in_cycle = false;
  device.cycle_thread = {};
  ++device.cycles;
  s.changed.notify_all();
  return true;
}

void io_thread(std::stop_token stop, AudioObjectID id) {
  auto& s = simulation();
  std::unique_lock lock(s.mutex);
  Generated generated(s.configuration.layout);
  std::vector<void*> blocks;
  blocks.reserve(8);
  // A layout that gives no sensible buffer duration still runs, at 100 cycles a second.
  double seconds = generated.layout.frames / generated.layout.sample_rate;
  if (!(seconds > 1e-5 && seconds < 10.0)) seconds = 0.01;
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
  auto next = std::chrono::steady_clock::now();
  while (!stop.stop_requested()) {
    Device* device = live_device(s, id);
    if (device == nullptr || !any_running(*device)) break;
    if (device->in_cycle) {
      wait_for_cycle(s, lock, *device);
      continue;
    }
    generated.fill(s, s.configuration.signal, *device);
    cycle(s, lock, *device, generated.buffers.list, blocks);
    next += period;
    s.changed.wait_until(lock, stop, next, [] { return false; });
  }
}

std::string selector_text(sys::AudioObjectPropertySelector selector) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((selector >> (24 - 8 * i)) & 0xFF);
  return text;
}

template <class T>
OSStatus answer(sys::UInt32* size, void* data, const T& value) {
  if (*size < sizeof(T)) return sys::kAudioHardwareBadPropertySizeError;
  std::memcpy(data, &value, sizeof(T));
  *size = sizeof(T);
  return sys::kAudioHardwareNoError;
}

int library_handle;

OSStatus create_process_tap(sys::id description, AudioObjectID* tap) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  s.calls.push_back("AudioHardwareCreateProcessTap");
  if (tap == nullptr) return sys::kAudioHardwareIllegalOperationError;
  if (auto status = failure(s, Call::create_process_tap)) return *status;
  auto* object = dynamic_cast<TapDescriptionObject*>(
      live_object(s, description, "AudioHardwareCreateProcessTap"));
  if (object == nullptr || object->initializer.empty()) return sys::kAudioHardwareBadObjectError;
  TapRecord record{s.next_id++, object->initializer, {}, object->uuid->text, true};
  for (auto* item : object->processes->items) {
    if (auto* number = dynamic_cast<NumberObject*>(item)) {
      record.processes.push_back(static_cast<AudioObjectID>(number->value));
    }
  }
  *tap = record.id;
  s.taps.push_back(std::move(record));
  return sys::kAudioHardwareNoError;
}

OSStatus destroy_process_tap(AudioObjectID id) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  s.calls.push_back("AudioHardwareDestroyProcessTap");
  if (auto status = failure(s, Call::destroy_process_tap)) return *status;
  for (auto& tap : s.taps) {
    if (tap.id == id && tap.alive) {
      tap.alive = false;
      return sys::kAudioHardwareNoError;
    }
  }
  return sys::kAudioHardwareBadObjectError;
}

}  // namespace

Simulation::Simulation() {
  for (const char* name : {"NSString", "NSNumber", "NSMutableArray", "NSUUID", "CATapDescription",
                           "NSRunningApplication"}) {
    auto cls = std::make_unique<sys::objc_class>();
    cls->kind = "Class";
    cls->immortal = true;
    cls->name = name;
    classes[name] = std::move(cls);
  }
  // QUAVELY_SIMULATED_AUDIO sets up what the system runs and plays, as one JSON object
  // whose keys are all optional:
  //   {"applications": [{"bundleIdentifier": "com.spotify.client", "pid": 4242}],
  //    "signal": {"waveform": "sine", "frequency": 1000, "amplitude": 0.5, "seed": 1},
  //    "sampleRate": 48000, "channels": 2, "interleaved": true, "frames": 512,
  //    "defaultOutput": "BuiltInSpeakerDevice", "taps": true}
  // "waveform" is "silence" (the default), "sine" or "noise"; "defaultOutput" null
  // means no default output device; "taps" false means a system without process
  // taps. Without it nothing is running and the system plays silence. A text that
  // is not such an object is ignored with a warning, and the system stays empty.
  Configuration from_environment;
  if (const char* text = std::getenv(kEnvironmentVariable)) {
    if (auto setup = parse_setup(text)) {
      from_environment = std::move(setup->configuration);
      loader = setup->loader;
    } else {
      runtime::log::logger("app_lib::platform::audio")
          ->warn("{} ignored: {}", kEnvironmentVariable, setup.error());
    }
  }
  set_up(*this, std::move(from_environment));
}

Simulation& simulation() {
  // Never destroyed: detached tasks may still reach it while the process ends.
  static Simulation* const one = new Simulation;
  return *one;
}

void set_up(Simulation& s, Configuration configuration) {
  clear_objects(s);
  for (auto& [name, cls] : s.classes) {
    cls->removed = false;
    s.known.insert(cls.get());
  }
  s.failures.clear();
  s.nil_selectors.clear();
  s.devices.clear();
  s.taps.clear();
  s.calls.clear();
  s.faults.clear();
  s.processes.clear();
  s.next_id = 100;
  for (const auto& app : configuration.applications) {
    s.processes.push_back({app.process_object ? *app.process_object : s.next_id++, app});
  }
  s.output_device = configuration.default_output ? s.next_id++ : 0;
  s.configuration = std::move(configuration);
}

void reset(Configuration configuration) {
  auto& s = simulation();
  std::unique_lock lock(s.mutex);
  // By index: the lock is let go while a thread is joined, and the list may grow meanwhile.
  for (std::size_t i = 0; i < s.devices.size(); ++i) {
    Device& device = *s.devices[i];
    for (auto& proc : device.procs) proc.running = false;
    settle(s, lock, device);
  }
  set_up(s, std::move(configuration));
}

Configuration configuration() {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  return s.configuration;
}

void set_signal(Signal signal) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  s.configuration.signal = signal;
}

void set_loader(Loader loader) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  s.loader = loader;
}

int library_opens() {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  return s.library_opens;
}

void fail(Call call, sys::OSStatus status) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  s.failures[call] = status;
}

void clear_failures() {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  s.failures.clear();
  s.nil_selectors.clear();
}

std::vector<TapRecord> taps() {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  return s.taps;
}

std::vector<AggregateRecord> aggregate_devices() {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  std::vector<AggregateRecord> out;
  for (const auto& d : s.devices) {
    out.push_back({d->id, d->description, d->alive, any_running(*d), d->cycles});
  }
  return out;
}

std::vector<sys::AudioObjectID> running_devices() {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  std::vector<sys::AudioObjectID> out;
  for (const auto& d : s.devices) {
    if (d->alive && any_running(*d)) out.push_back(d->id);
  }
  return out;
}

std::vector<std::string> calls() {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  return s.calls;
}

void clear_calls() {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  s.calls.clear();
}

RawBuffer RawBuffer::of(std::uint32_t channels, std::vector<float> floats) {
  auto size = static_cast<std::uint32_t>(floats.size() * sizeof(float));
  return {channels, size, std::move(floats), false};
}

RawBuffer RawBuffer::bytes(std::uint32_t channels, std::uint32_t byte_size) {
  std::vector<float> floats((byte_size + 3) / 4);
  for (std::size_t i = 0; i < floats.size(); ++i) floats[i] = static_cast<float>(i + 1);
  return {channels, byte_size, std::move(floats), false};
}

CycleCpu cycle_cpu() {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  return s.cycle_cpu;
}

bool run_cycle(sys::AudioObjectID id) {
  auto& s = simulation();
  std::unique_lock lock(s.mutex);
  Device* device = live_device(s, id);
  if (device == nullptr || !any_running(*device)) return false;
  wait_for_cycle(s, lock, *device);
  Generated generated(s.configuration.layout);
  generated.fill(s, s.configuration.signal, *device);
  std::vector<void*> blocks;
  return cycle(s, lock, *device, generated.buffers.list, blocks);
}

bool run_cycle(sys::AudioObjectID id, const std::optional<std::vector<RawBuffer>>& buffers) {
  auto& s = simulation();
  std::unique_lock lock(s.mutex);
  Device* device = live_device(s, id);
  if (device == nullptr || !any_running(*device)) return false;
  wait_for_cycle(s, lock, *device);
  std::optional<BufferListStorage> storage;
  std::vector<std::vector<float>> copies;
  if (buffers) {
    storage.emplace(buffers->size());
    for (std::size_t i = 0; i < buffers->size(); ++i) {
      const auto& raw = (*buffers)[i];
      copies.push_back(raw.floats);
      copies.back().resize((raw.byte_size + 3) / 4);
      (*storage)[i] = {raw.channels, raw.byte_size, raw.null_data ? nullptr : copies.back().data()};
    }
  }
  std::vector<void*> blocks;
  return cycle(s, lock, *device, storage ? storage->list : nullptr, blocks);
}

}  // namespace app_lib::platform::audio

namespace app_lib::audio::macos::sys {

using namespace platform::audio;

void* dlopen(const char* path, int) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  ++s.library_opens;
  if (!s.loader.library || path == nullptr || kCoreAudioPath != path) return nullptr;
  return &library_handle;
}

void* dlsym(void* handle, const char* name) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  if (handle != &library_handle || name == nullptr) return nullptr;
  std::string_view wanted(name);
  if (wanted == "AudioHardwareCreateProcessTap" && s.loader.create_function) {
    return reinterpret_cast<void*>(&create_process_tap);
  }
  if (wanted == "AudioHardwareDestroyProcessTap" && s.loader.destroy_function) {
    return reinterpret_cast<void*>(&destroy_process_tap);
  }
  return nullptr;
}

OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                    UInt32 qualifier_size, const void* qualifier, UInt32* size,
                                    void* data) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  if (address == nullptr || size == nullptr || data == nullptr) {
    return kAudioHardwareIllegalOperationError;
  }
  s.calls.push_back(
      fmt::format("AudioObjectGetPropertyData '{}'", selector_text(address->mSelector)));
  if (address->mScope != kAudioObjectPropertyScopeGlobal ||
      address->mElement != kAudioObjectPropertyElementMain) {
    return kAudioHardwareUnknownPropertyError;
  }
  switch (address->mSelector) {
    case kAudioHardwarePropertyTranslatePIDToProcessObject: {
      if (object != kAudioObjectSystemObject) return kAudioHardwareUnknownPropertyError;
      if (qualifier_size != sizeof(std::int32_t) || qualifier == nullptr) {
        return kAudioHardwareBadPropertySizeError;
      }
      if (auto status = failure(s, Call::translate_pid)) {
        return *status ? *status : answer(size, data, kAudioObjectUnknown);
      }
      std::int32_t pid;
      std::memcpy(&pid, qualifier, sizeof pid);
      AudioObjectID found = kAudioObjectUnknown;
      for (const auto& process : s.processes) {
        if (process.application.pid == pid) {
          found = process.object;
          break;
        }
      }
      return answer(size, data, found);
    }
    case kAudioHardwarePropertyDefaultOutputDevice: {
      if (object != kAudioObjectSystemObject) return kAudioHardwareUnknownPropertyError;
      if (auto status = failure(s, Call::read_default_output)) {
        return *status ? *status : answer(size, data, kAudioObjectUnknown);
      }
      return answer(size, data, s.output_device);
    }
    case kAudioDevicePropertyDeviceUID: {
      if (object == kAudioObjectUnknown || object != s.output_device) {
        return kAudioHardwareBadObjectError;
      }
      if (auto status = failure(s, Call::read_device_uid)) {
        return *status ? *status : answer(size, data, CFStringRef{nullptr});
      }
      const auto& uid = s.configuration.default_output->uid;
      if (!uid) return answer(size, data, CFStringRef{nullptr});
      if (*size < sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
      auto* string = make_object<StringObject>(s, "NSString");
      string->text = *uid;
      return answer(size, data, reinterpret_cast<CFStringRef>(static_cast<Object*>(string)));
    }
    case kAudioTapPropertyFormat: {
      auto tap = std::ranges::find_if(
          s.taps, [&](const TapRecord& t) { return t.id == object && t.alive; });
      if (tap == s.taps.end()) return kAudioHardwareBadObjectError;
      if (auto status = failure(s, Call::read_tap_format)) {
        return *status ? *status : answer(size, data, AudioStreamBasicDescription{});
      }
      const auto& layout = s.configuration.layout;
      UInt32 flags =
          layout.format_flags.value_or(kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked |
                                       (layout.interleaved ? 0 : kAudioFormatFlagIsNonInterleaved));
      UInt32 frame_bytes = layout.interleaved ? 4 * layout.channels : 4;
      return answer(
          size, data,
          AudioStreamBasicDescription{layout.sample_rate, kAudioFormatLinearPCM, flags, frame_bytes,
                                      1, frame_bytes, layout.channels, 32, 0});
    }
    default:
      return kAudioHardwareUnknownPropertyError;
  }
}

OSStatus AudioHardwareCreateAggregateDevice(CFDictionaryRef description, AudioObjectID* id) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  s.calls.push_back("AudioHardwareCreateAggregateDevice");
  if (id == nullptr) return kAudioHardwareIllegalOperationError;
  if (auto status = failure(s, Call::create_aggregate_device)) return *status;
  Object* dictionary = live_object(s, description, "AudioHardwareCreateAggregateDevice");
  if (dynamic_cast<DictionaryObject*>(dictionary) == nullptr) return kAudioHardwareBadObjectError;
  auto device = std::make_unique<Device>();
  device->id = s.next_id++;
  device->description = describe(s, dictionary);
  device->noise_state = s.configuration.signal.seed ? s.configuration.signal.seed : 1;
  // The taps it is made over must exist, as they must on the real system.
  const auto& listed = device->description.is_object() && device->description.contains("taps")
                           ? device->description["taps"]
                           : runtime::Json::array();
  for (const auto& entry : listed) {
    bool found = entry.is_object() && entry.contains("uid") &&
                 std::ranges::any_of(
                     s.taps, [&](const TapRecord& t) { return t.alive && entry["uid"] == t.uuid; });
    if (!found) s.faults.push_back("an aggregate device over a tap that does not exist");
  }
  *id = device->id;
  s.devices.push_back(std::move(device));
  return kAudioHardwareNoError;
}

OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID id) {
  auto& s = simulation();
  std::unique_lock lock(s.mutex);
  s.calls.push_back("AudioHardwareDestroyAggregateDevice");
  if (auto status = failure(s, Call::destroy_aggregate_device)) return *status;
  Device* device = live_device(s, id);
  if (device == nullptr) return kAudioHardwareBadObjectError;
  // A destroyed device does no more IO; procedures left on it stay counted.
  for (auto& proc : device->procs) proc.running = false;
  device->alive = false;
  settle(s, lock, *device);
  return kAudioHardwareNoError;
}

OSStatus AudioDeviceCreateIOProcIDWithBlock(AudioDeviceIOProcID* proc, AudioObjectID id,
                                            dispatch_queue_t, AudioDeviceIOBlock block) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  s.calls.push_back("AudioDeviceCreateIOProcIDWithBlock");
  if (proc == nullptr || block == nullptr) return kAudioHardwareIllegalOperationError;
  if (auto status = failure(s, Call::create_io_proc)) {
    if (*status == 0) *proc = nullptr;
    return *status;
  }
  Device* device = live_device(s, id);
  if (device == nullptr) return kAudioHardwareBadObjectError;
  if (!hold_block(s, block)) return kAudioHardwareIllegalOperationError;
  auto handle = reinterpret_cast<AudioDeviceIOProcID>(std::uintptr_t{0x10000} + 16 * s.next_proc++);
  device->procs.push_back({handle, block, false});
  *proc = handle;
  return kAudioHardwareNoError;
}

OSStatus AudioDeviceDestroyIOProcID(AudioObjectID id, AudioDeviceIOProcID handle) {
  auto& s = simulation();
  std::unique_lock lock(s.mutex);
  s.calls.push_back("AudioDeviceDestroyIOProcID");
  if (auto status = failure(s, Call::destroy_io_proc)) return *status;
  Device* device = find_device(s, id);
  if (device == nullptr) return kAudioHardwareBadObjectError;
  IoProc* proc = find_proc(*device, handle);
  if (proc == nullptr) return kAudioHardwareBadObjectError;
  proc->running = false;
  settle(s, lock, *device);
  // Looked up again: the list may have changed while the lock was let go.
  proc = find_proc(*device, handle);
  if (proc == nullptr) return kAudioHardwareNoError;
  void* block = proc->block;
  std::erase_if(device->procs, [&](const IoProc& p) { return p.id == handle; });
  release_held_block(s, block);
  return kAudioHardwareNoError;
}

OSStatus AudioDeviceStart(AudioObjectID id, AudioDeviceIOProcID handle) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  s.calls.push_back("AudioDeviceStart");
  if (auto status = failure(s, Call::start_device)) return *status;
  Device* device = live_device(s, id);
  if (device == nullptr) return kAudioHardwareBadObjectError;
  IoProc* proc = find_proc(*device, handle);
  if (proc == nullptr) return kAudioHardwareBadObjectError;
  proc->running = true;
  if (s.configuration.clocking == Clocking::realtime && !device->thread.joinable()) {
    device->thread = std::jthread(io_thread, id);
  }
  return kAudioHardwareNoError;
}

OSStatus AudioDeviceStop(AudioObjectID id, AudioDeviceIOProcID handle) {
  auto& s = simulation();
  std::unique_lock lock(s.mutex);
  s.calls.push_back("AudioDeviceStop");
  if (auto status = failure(s, Call::stop_device)) return *status;
  Device* device = live_device(s, id);
  if (device == nullptr) return kAudioHardwareBadObjectError;
  IoProc* proc = find_proc(*device, handle);
  if (proc == nullptr) return kAudioHardwareBadObjectError;
  proc->running = false;
  settle(s, lock, *device);
  return kAudioHardwareNoError;
}

}  // namespace app_lib::audio::macos::sys

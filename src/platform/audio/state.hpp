#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/audio/simulation.hpp"

// The simulation's objects and its one state, shared by its source files.
namespace app_lib::audio::macos::sys {

// Every object the program is given, Core Foundation ones included (they are
// bridged, as on macOS). `references` counts all of them; `pooled` are those
// the autorelease pool holds and `held` those other objects or the system
// hold, so the program itself owns `references - pooled - held`.
struct objc_object {
  virtual ~objc_object() = default;
  std::string kind;
  long references = 1;
  long pooled = 0;
  long held = 0;
  bool immortal = false;
  bool released = false;  // kept as a zombie until the next reset, to catch late use
};

struct objc_class : objc_object {
  std::string name;
  bool removed = false;
};

struct objc_selector {
  std::string name;
};

}  // namespace app_lib::audio::macos::sys

namespace app_lib::platform::audio {

using Object = sys::objc_object;

struct StringObject : Object {
  std::string text;
};

struct NumberObject : Object {
  std::uint64_t value = 0;
};

struct BooleanObject : Object {
  bool value = false;
};

struct ArrayObject : Object {
  std::vector<Object*> items;
  bool holds = true;  // retains its items
};

struct DictionaryObject : Object {
  std::vector<std::pair<Object*, Object*>> entries;
  bool holds = true;
};

struct UuidObject : Object {
  std::string text;
};

struct TapDescriptionObject : Object {
  std::string initializer;  // empty until initialised
  ArrayObject* processes = nullptr;
  UuidObject* uuid = nullptr;
};

struct RunningApplicationObject : Object {
  std::string bundle_identifier;
  std::int32_t pid = 0;
};

struct HeapBlock {
  void* memory = nullptr;
  long references = 1;
  long held = 0;  // by IO procedures
  bool released = false;
};

struct IoProc {
  sys::AudioDeviceIOProcID id = nullptr;
  void* block = nullptr;
  bool running = false;
};

struct Device {
  sys::AudioObjectID id = 0;
  runtime::Json description;
  bool alive = true;
  std::vector<IoProc> procs;
  std::jthread thread;
  bool in_cycle = false;
  std::thread::id cycle_thread;
  std::uint64_t cycles = 0;
  std::uint64_t sample_index = 0;
  std::uint32_t noise_state = 1;
};

struct Process {
  sys::AudioObjectID object = 0;
  RunningApplication application;
};

struct Simulation {
  std::mutex mutex;
  std::condition_variable_any changed;  // a cycle ended or a device stopped

  Configuration configuration;
  Loader loader;
  int library_opens = 0;
  std::map<Call, sys::OSStatus> failures;
  std::unordered_set<std::string> nil_selectors;

  std::map<std::string, std::unique_ptr<sys::objc_class>, std::less<>> classes;
  std::map<std::string, std::unique_ptr<sys::objc_selector>, std::less<>> selectors;
  std::vector<std::unique_ptr<Object>> objects;
  std::unordered_set<const Object*> known;
  std::unordered_map<const void*, HeapBlock> blocks;

  std::vector<Process> processes;
  sys::AudioObjectID output_device = 0;
  std::vector<TapRecord> taps;
  std::vector<std::unique_ptr<Device>> devices;
  std::uint64_t next_proc = 1;
  sys::AudioObjectID next_id = 100;

  std::vector<std::string> calls;
  std::vector<std::string> faults;
  CycleCpu cycle_cpu;  // kept across resets

  Simulation();
};

// The one simulation, set up from the environment at its first use.
Simulation& simulation();

// With the lock held: object bookkeeping shared by the source files.
template <class T>
T* make_object(Simulation& s, std::string kind) {
  auto object = std::make_unique<T>();
  object->kind = std::move(kind);
  T* raw = object.get();
  s.known.insert(raw);
  s.objects.push_back(std::move(object));
  return raw;
}
Object* live_object(Simulation& s, const void* pointer, std::string_view use);
void hold(Object* object);
void release_object(Simulation& s, Object* object, bool held);
void clear_objects(Simulation& s);
// A reference to a heap block that an IO procedure keeps, and its release.
bool hold_block(Simulation& s, void* block);
void release_held_block(Simulation& s, void* block);
void release_block(Simulation& s, const void* block, bool held);
runtime::Json describe(Simulation& s, const Object* object);

// The state a reset leaves; the lock is held.
void set_up(Simulation& s, Configuration configuration);

}  // namespace app_lib::platform::audio

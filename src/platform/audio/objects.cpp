// The Objective-C runtime, Core Foundation and blocks runtime of the
// simulation: reference-counted objects that are never freed before the next
// reset, so that a late use or an over-release is seen rather than undefined.
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "platform/audio/state.hpp"

namespace app_lib::audio::macos::sys {

// Stands in for the Objective-C messages, Core Foundation calls and block functions the program
// makes, and counts who owns what. Objects and heap blocks are registered in the one Simulation
// when made, and a pointer coming back is looked up there before it is read. Messages go through a
// Message, which takes the lock, checks the receiver and matches the selector; the CF and block
// functions lock for themselves and then share the same helpers. Releasing only marks an object or
// block, whose memory stays until clear_objects, so misuse ends up as a text in the fault list.
struct CFArrayCallBacks {
  int tag;
};
struct CFDictionaryKeyCallBacks {
  int tag;
};
struct CFDictionaryValueCallBacks {
  int tag;
};
// Here only the addresses of these three constants count: CFArrayCreate and CFDictionaryCreate
// compare the pointers they are given with them, and the tags are not read.
const CFArrayCallBacks kCFTypeArrayCallBacks{0};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{0};

// Its address marks a block literal still on the stack; _Block_copy compares the literal's isa
// with it. The contents are not used here.
void* _NSConcreteStackBlock[32];

}  // namespace app_lib::audio::macos::sys

namespace app_lib::platform::audio {
namespace {

// The address that _Block_copy writes into the isa of its heap copies, so that they no longer look
// like stack blocks.
void* concrete_malloc_block[32];

BooleanObject* make_boolean(bool value) {
  auto* object = new BooleanObject;  // immortal, as the system's constants are
  object->kind = "CFBoolean";
  object->immortal = true;
  object->value = value;
  return object;
}

// These must stay above kCFBooleanTrue and kCFBooleanFalse: dynamic initialisation runs from top
// to bottom within a source file, and those are built from these pointers.
BooleanObject* const true_object = make_boolean(true);
BooleanObject* const false_object = make_boolean(false);

// Null when the object is of another type. The C++ type is coarser than `kind`: "NSArray" and
// "NSMutableArray" are both an ArrayObject.
template <class T>
T* as(Object* object) {
  return dynamic_cast<T*>(object);
}

// Accepts null so that CFRelease can still log a call whose pointer live_object rejected.
std::string kind_of(const Object* object) {
  return object == nullptr ? std::string("nil") : object->kind;
}

void fault(Simulation& s, std::string text) {
  s.faults.push_back(std::move(text));
}

// Turns the creation reference into the pool's: references 1 and pooled 1 leave the program a
// share of 0. Nothing here drains the pool, so such an object stays live until the reset.
Object* autoreleased(Object* object) {
  ++object->pooled;
  return object;
}

StringObject* new_string(Simulation& s, std::string text) {
  auto* string = make_object<StringObject>(s, "NSString");
  string->text = std::move(text);
  return string;
}

}  // namespace

// Turns a raw pointer from the program into an object, or records a fault and gives null. Callers
// must hold the lock and handle the null; null itself counts as an unknown object.
Object* live_object(Simulation& s, const void* pointer, std::string_view use) {
  auto* object = static_cast<Object*>(const_cast<void*>(pointer));
  // The two booleans are made with plain new and are not in `known`, so they have to be let
  // through before the look-up.
  if (pointer == true_object || pointer == false_object) return object;
  // Looks up the address alone. Nothing may be read through the pointer before this, as it could
  // point anywhere.
  if (!s.known.contains(object)) {
    fault(s, fmt::format("{} of an unknown object", use));
    return nullptr;
  }
  // Still readable, because a released object keeps its memory until clear_objects.
  if (object->released) {
    fault(s, fmt::format("{} of a released {}", use, object->kind));
    return nullptr;
  }
  return object;
}

// Raises both counts, so the program's share, references - pooled - held, stays as it was. Each
// hold needs one release_object with `held` true.
void hold(Object* object) {
  if (object->immortal) return;
  ++object->references;
  ++object->held;
}

// Gives back one reference: a container's when `held` is true, otherwise the program's own. The
// program may only give back what it owns: a pooled string has 1 - 1 - 0 = 0, so releasing it is a
// fault and changes nothing, while after a CFRetain it has 2 - 1 - 0 = 1 and one release is fine.
void release_object(Simulation& s, Object* object, bool held) {
  if (object->immortal) return;
  if (held) {
    --object->held;
  } else if (object->references - object->pooled - object->held <= 0) {
    fault(s, fmt::format("over-release of {}", object->kind));
    return;
  }
  // A string created by the program and put in an array has references 2, held 1. The program's
  // release leaves 1 and the string lives on; the array's end takes the last one.
  if (--object->references > 0) return;
  object->released = true;
  std::vector<Object*> parts;
  // An array made without the standard callbacks took no holds on its items, so it must give none
  // back.
  if (auto* array = as<ArrayObject>(object); array && array->holds) parts = array->items;
  if (auto* dictionary = as<DictionaryObject>(object); dictionary && dictionary->holds) {
    for (auto [key, value] : dictionary->entries) {
      parts.push_back(key);
      parts.push_back(value);
    }
  }
  if (auto* description = as<TapDescriptionObject>(object)) {
    if (description->processes) parts.push_back(description->processes);
    if (description->uuid) parts.push_back(description->uuid);
  }
  // `held` is true because each part was counted as held when it was stored; with false, a part
  // the program no longer owns would be reported as an over-release.
  for (auto* part : parts) release_object(s, part, true);
}

// The one place here where memory is given back, for released objects and blocks too. Pointers
// handed out earlier must not be used afterwards. Block memory came from ::operator new in
// _Block_copy, hence the matching delete.
void clear_objects(Simulation& s) {
  s.objects.clear();
  s.known.clear();
  for (auto& [pointer, block] : s.blocks) ::operator delete(block.memory);
  s.blocks.clear();
}

// Renders an object as JSON, descending into arrays and dictionaries. Released objects are still
// described, since only membership in `known` is checked.
runtime::Json describe(Simulation& s, const Object* object) {
  if (object == true_object) return true;
  if (object == false_object) return false;
  // Has to precede the casts below: dynamic_cast reads the object, which is only possible for a
  // known address.
  if (!s.known.contains(object)) return "<unknown object>";
  if (auto* string = dynamic_cast<const StringObject*>(object)) return string->text;
  if (auto* number = dynamic_cast<const NumberObject*>(object)) return number->value;
  if (auto* array = dynamic_cast<const ArrayObject*>(object)) {
    auto out = runtime::Json::array();
    for (auto* item : array->items) out.push_back(describe(s, item));
    return out;
  }
  if (auto* dictionary = dynamic_cast<const DictionaryObject*>(object)) {
    auto out = runtime::Json::object();
    for (auto [key, value] : dictionary->entries) {
      auto* name = dynamic_cast<const StringObject*>(key);
      // Keys that are no strings share one placeholder name, and a repeated name keeps its last
      // value.
      out[name ? name->text : "<key that is no string>"] = describe(s, value);
    }
    return out;
  }
  return "<" + object->kind + ">";
}

// The block counterpart of release_object. A copied block that an IO procedure holds has
// references 2, held 1: the program may release once (2 - 1 = 1), a second time is a fault (1 - 1
// = 0), and the procedure's own release then ends the block.
void release_block(Simulation& s, const void* pointer, bool held) {
  auto it = s.blocks.find(pointer);
  if (it == s.blocks.end()) {
    fault(s, "_Block_release of a block that was never copied");
    return;
  }
  auto& block = it->second;
  if (block.released || (!held && block.references - block.held <= 0)) {
    fault(s, "over-release of a block");
    return;
  }
  if (held) --block.held;
  if (--block.references > 0) return;
  block.released = true;
  auto* literal = static_cast<const sys::BlockLiteral*>(pointer);
  // Disposes of the captures once, at the last release, while the memory itself remains. The
  // helper runs with the simulation's lock held, and that mutex is not recursive, so it must not
  // call back into functions that lock it.
  if (literal->flags & sys::kBlockHasCopyDispose) literal->descriptor->dispose(pointer);
}

// Adds a reference that belongs to an IO procedure, not to the program, so census does not count
// it. On false nothing was taken and nothing may be released.
bool hold_block(Simulation& s, void* pointer) {
  auto it = s.blocks.find(pointer);
  if (it == s.blocks.end() || it->second.released) {
    fault(s, "an IO block that is no live heap block");
    return false;
  }
  ++it->second.references;
  ++it->second.held;
  return true;
}

void release_held_block(Simulation& s, void* pointer) {
  release_block(s, pointer, true);
}

// Counts what the program still owns, by the same formula as release_object: pooled objects and
// those only a container holds are left out.
std::map<std::string, int> census() {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  std::map<std::string, int> live;
  for (const auto& object : s.objects) {
    if (!object->released && object->references - object->pooled - object->held > 0) {
      ++live[object->kind];
    }
  }
  for (const auto& [pointer, block] : s.blocks) {
    if (!block.released && block.references - block.held > 0) ++live["block"];
  }
  for (const auto& tap : s.taps) {
    if (tap.alive) ++live["process tap"];
  }
  for (const auto& device : s.devices) {
    if (device->alive) ++live["aggregate device"];
    live["IO procedure"] += static_cast<int>(device->procs.size());
  }
  // The += above creates its entry even for a device without procedures, and an empty result has
  // to mean that nothing is left.
  std::erase_if(live, [](const auto& entry) { return entry.second == 0; });
  return live;
}

std::vector<std::string> faults() {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  return s.faults;
}

// Matches by selector name alone, whatever the receiver. Each Message looks the name up when it is
// built, so this takes effect from the next message on.
void answer_nil(std::string_view selector) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  s.nil_selectors.insert(std::string(selector));
}

void remove_class(std::string_view name) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  // Flagged rather than erased, so that a Class the program already has stays a valid pointer. An
  // unknown name is ignored.
  if (auto it = s.classes.find(name); it != s.classes.end()) it->second->removed = true;
}

}  // namespace app_lib::platform::audio

namespace app_lib::audio::macos::sys {

using namespace platform::audio;

// Goes through Object* first because live_object turns the untyped pointer straight back into an
// Object*; reinterpret_cast alone would not adjust the address to that base.
const CFBooleanRef kCFBooleanTrue =
    reinterpret_cast<CFBooleanRef>(static_cast<Object*>(true_object));
const CFBooleanRef kCFBooleanFalse =
    reinterpret_cast<CFBooleanRef>(static_cast<Object*>(false_object));

namespace {

// One message in progress. It holds the simulation's lock for its whole life, so the handlers
// below use the state freely but must not call functions that take the lock themselves, such as
// CFRetain.
struct Message {
  // Must be declared before `lock`: members are initialised in this order, and the lock is taken
  // on the mutex of `s`.
  Simulation& s;
  std::unique_lock<std::mutex> lock;
  Object* receiver = nullptr;
  std::string name;   // the selector
  std::string klass;  // the receiver's class, or the class itself when it is one
  bool is_class = false;
  bool nil = false;  // the test chose a nil answer

  // Leaves `receiver` null for nil and for a dead or unknown object. Then neither to_class nor
  // to_instance matches, and the handler ends in unrecognized with a zero answer.
  Message(id object, SEL selector)
      : s(simulation()), lock(s.mutex), name(selector ? selector->name : "") {
    // A message to nil is legal in Objective-C and answers zero, so no fault is recorded.
    if (object == nullptr) return;
    receiver = live_object(s, object, fmt::format("message {}", name));
    if (receiver == nullptr) return;
    if (auto* cls = dynamic_cast<objc_class*>(receiver)) {
      is_class = true;
      klass = cls->name;
    } else {
      klass = receiver->kind;
    }
    nil = s.nil_selectors.contains(name);
  }

  // Compares the exact class name; there is no inheritance between the simulated classes.
  bool to_class(std::string_view cls, std::string_view selector) const {
    return receiver && is_class && klass == cls && name == selector;
  }
  bool to_instance(std::string_view selector) const {
    return receiver && !is_class && name == selector;
  }
  template <class R>
  R unrecognized() {
    // Without a receiver there is nothing to add: it was nil, or live_object has already recorded
    // the fault.
    if (receiver) fault(s, fmt::format("unrecognized selector {} sent to {}", name, klass));
    return R{};
  }
};

}  // namespace

Class objc_getClass(const char* name) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  auto it = s.classes.find(std::string_view(name));
  if (it == s.classes.end() || it->second->removed) return nullptr;
  return it->second.get();
}

// Selectors are interned: the same name gives the same pointer each time, which stays valid as the
// map grows because each selector has its own allocation.
SEL sel_registerName(const char* name) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  auto& slot = s.selectors[name];
  if (!slot) slot = std::make_unique<objc_selector>(objc_selector{name});
  return slot.get();
}

// Ownership follows Cocoa's naming rules: "alloc" gives the caller a reference to release, while
// the results of "array" and "UUIDString" are autoreleased.
template <>
id send<id>(id object, SEL selector) {
  Message m(object, selector);
  if (m.to_class("NSMutableArray", "array")) {
    if (m.nil) return nullptr;
    return autoreleased(make_object<ArrayObject>(m.s, "NSMutableArray"));
  }
  if (m.to_class("CATapDescription", "alloc")) {
    return make_object<TapDescriptionObject>(m.s, "CATapDescription");
  }
  if (m.to_instance("UUID")) {
    auto* description = dynamic_cast<TapDescriptionObject*>(m.receiver);
    if (!description) return m.unrecognized<id>();
    // Lent without a new reference, since the description keeps holding it. Before an initializer
    // has run this is null.
    return m.nil ? nullptr : description->uuid;
  }
  if (m.to_instance("UUIDString")) {
    auto* uuid = dynamic_cast<UuidObject*>(m.receiver);
    if (!uuid) return m.unrecognized<id>();
    return m.nil ? nullptr : autoreleased(new_string(m.s, uuid->text));
  }
  return m.unrecognized<id>();
}

template <>
id send<id, id>(id object, SEL selector, id argument) {
  Message m(object, selector);
  if (m.to_class("NSRunningApplication", "runningApplicationsWithBundleIdentifier:")) {
    auto* bundle = dynamic_cast<StringObject*>(live_object(m.s, argument, "bundle identifier"));
    if (m.nil || bundle == nullptr) return nullptr;
    // No match still gives an empty list, not nil. Each call makes new application objects, even
    // for the same process.
    auto* list = make_object<ArrayObject>(m.s, "NSArray");
    for (const auto& process : m.s.processes) {
      if (process.application.bundle_identifier != bundle->text) continue;
      auto* app = make_object<RunningApplicationObject>(m.s, "NSRunningApplication");
      app->bundle_identifier = process.application.bundle_identifier;
      app->pid = process.application.pid;
      // The creation reference itself becomes the list's: references 1, held 1, program's share 0.
      // Using hold() here would give 2 and 1, and census would report an object the program never
      // owned.
      ++app->held;  // by the list alone
      list->items.push_back(app);
    }
    return autoreleased(list);
  }
  if (m.to_instance("initStereoMixdownOfProcesses:") ||
      m.to_instance("initStereoGlobalTapButExcludeProcesses:")) {
    auto* description = dynamic_cast<TapDescriptionObject*>(m.receiver);
    auto* processes = dynamic_cast<ArrayObject*>(live_object(m.s, argument, m.name));
    // A description can be initialised once; a non-empty `initializer` means that has happened.
    if (!description || !description->initializer.empty()) return m.unrecognized<id>();
    if (m.nil || processes == nullptr) {
      // A failing initializer releases the object it was sent to.
      release_object(m.s, description, false);
      return nullptr;
    }
    description->initializer = m.name;
    description->processes = processes;
    hold(processes);
    auto* uuid = make_object<UuidObject>(m.s, "NSUUID");
    // With next_id 100 and 5 objects, this one included, the text is
    // 5A1E0064-0000-4000-8000-000000000005. The object count only grows until a reset, so no two
    // texts are equal before then.
    uuid->text = fmt::format("5A1E{:04X}-0000-4000-8000-{:012X}", m.s.next_id % 0x10000,
                             static_cast<unsigned long long>(m.s.objects.size()));
    ++uuid->held;
    description->uuid = uuid;
    // The same object that "alloc" gave, so the program's one reference carries over and none is
    // added.
    return description;
  }
  return m.unrecognized<id>();
}

template <>
id send<id, const char*>(id object, SEL selector, const char* text) {
  Message m(object, selector);
  if (m.to_class("NSString", "stringWithUTF8String:")) {
    if (m.nil || text == nullptr) return nullptr;
    return autoreleased(new_string(m.s, text));
  }
  return m.unrecognized<id>();
}

template <>
id send<id, std::uint32_t>(id object, SEL selector, std::uint32_t value) {
  Message m(object, selector);
  if (m.to_class("NSNumber", "numberWithUnsignedInt:")) {
    if (m.nil) return nullptr;
    auto* number = make_object<NumberObject>(m.s, "NSNumber");
    number->value = value;
    return autoreleased(number);
  }
  return m.unrecognized<id>();
}

template <>
id send<id, NSUInteger>(id object, SEL selector, NSUInteger index) {
  Message m(object, selector);
  if (m.to_instance("objectAtIndex:")) {
    auto* array = dynamic_cast<ArrayObject*>(m.receiver);
    if (!array) return m.unrecognized<id>();
    // Checked before the chosen nil answer, so a bad index is recorded either way.
    if (index >= array->items.size()) {
      fault(m.s, fmt::format("index {} beyond the {} of an array", index, array->items.size()));
      return nullptr;
    }
    // A borrowed item: the caller gets no reference of its own.
    return m.nil ? nullptr : array->items[index];
  }
  return m.unrecognized<id>();
}

template <>
NSUInteger send<NSUInteger>(id object, SEL selector) {
  Message m(object, selector);
  if (m.to_instance("count")) {
    auto* array = dynamic_cast<ArrayObject*>(m.receiver);
    if (!array) return m.unrecognized<NSUInteger>();
    return m.nil ? 0 : array->items.size();
  }
  return m.unrecognized<NSUInteger>();
}

template <>
std::int32_t send<std::int32_t>(id object, SEL selector) {
  Message m(object, selector);
  if (m.to_instance("processIdentifier")) {
    auto* app = dynamic_cast<RunningApplicationObject*>(m.receiver);
    if (!app) return m.unrecognized<std::int32_t>();
    return app->pid;
  }
  return m.unrecognized<std::int32_t>();
}

template <>
void send<void, id>(id object, SEL selector, id argument) {
  Message m(object, selector);
  if (m.to_instance("addObject:")) {
    auto* array = dynamic_cast<ArrayObject*>(m.receiver);
    Object* item = live_object(m.s, argument, "addObject:");
    // The kind has to be compared too, because immutable lists are ArrayObjects as well.
    if (!array || array->kind != "NSMutableArray" || item == nullptr) {
      // The int only gives the template a type to return; the value is dropped.
      m.unrecognized<int>();
      return;
    }
    array->items.push_back(item);
    hold(item);
    return;
  }
  m.unrecognized<int>();
}

template <>
void send<void>(id object, SEL selector) {
  Message m(object, selector);
  if (m.to_instance("release")) {
    // Logged before the release is judged, so an over-release shows up among the calls as well as
    // the faults.
    m.s.calls.push_back(fmt::format("-[{} release]", m.klass));
    release_object(m.s, m.receiver, false);
    return;
  }
  m.unrecognized<int>();
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding encoding) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  if (text == nullptr || encoding != kCFStringEncodingUTF8) {
    fault(s, "CFStringCreateWithCString without UTF-8 text");
    return nullptr;
  }
  // Not autoreleased: by the Create rule the caller owns this reference and has to release it.
  return reinterpret_cast<CFStringRef>(new_string(s, text));
}

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex count,
                         const CFArrayCallBacks* callbacks) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  auto* array = make_object<ArrayObject>(s, "NSArray");
  // Any other callbacks, null included, make an array that does not keep its items alive.
  array->holds = callbacks == &kCFTypeArrayCallBacks;
  for (CFIndex i = 0; i < count; ++i) {
    Object* item = live_object(s, values[i], "CFArrayCreate");
    // A bad item is left out after its fault, so the array can be shorter than `count`.
    if (item == nullptr) continue;
    array->items.push_back(item);
    if (array->holds) hold(item);
  }
  return reinterpret_cast<CFArrayRef>(array);
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values,
                                   CFIndex count, const CFDictionaryKeyCallBacks* key_callbacks,
                                   const CFDictionaryValueCallBacks* value_callbacks) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  auto* dictionary = make_object<DictionaryObject>(s, "NSDictionary");
  // Both sets of callbacks must be the standard ones; with only one of them, neither keys nor
  // values are held.
  dictionary->holds = key_callbacks == &kCFTypeDictionaryKeyCallBacks &&
                      value_callbacks == &kCFTypeDictionaryValueCallBacks;
  for (CFIndex i = 0; i < count; ++i) {
    Object* key = live_object(s, keys[i], "CFDictionaryCreate");
    Object* value = live_object(s, values[i], "CFDictionaryCreate");
    // Tested after both look-ups, so that a bad key and a bad value each leave a fault. One bad
    // half drops the pair.
    if (key == nullptr || value == nullptr) continue;
    dictionary->entries.emplace_back(key, value);
    if (dictionary->holds) {
      hold(key);
      hold(value);
    }
  }
  return reinterpret_cast<CFDictionaryRef>(dictionary);
}

namespace {

// A dead or unknown pointer leaves two faults, the one from live_object and this one; a live
// object of another type leaves only this one.
StringObject* live_string(Simulation& s, CFStringRef text, std::string_view use) {
  auto* string = dynamic_cast<StringObject*>(live_object(s, text, use));
  if (string == nullptr) fault(s, fmt::format("{} of something that is no string", use));
  return string;
}

}  // namespace

CFIndex CFStringGetLength(CFStringRef text) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  auto* string = live_string(s, text, "CFStringGetLength");
  // Our texts are ASCII here, so bytes and UTF-16 units agree.
  return string ? static_cast<CFIndex>(string->text.size()) : 0;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  // A UTF-16 unit needs at most 3 bytes in UTF-8, as a surrogate pair takes 4 for two units. The
  // terminator is not included: length 5 gives 15, so the buffer needs 16.
  return encoding == kCFStringEncodingUTF8 ? length * 3 : -1;
}

Boolean CFStringGetCString(CFStringRef text, char* buffer, CFIndex size,
                           CFStringEncoding encoding) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  auto* string = live_string(s, text, "CFStringGetCString");
  if (string == nullptr || buffer == nullptr || encoding != kCFStringEncodingUTF8) return 0;
  // Counts the terminating zero: a text of 3 bytes fits a buffer of 4 but not of 3. When it does
  // not fit, nothing is written.
  if (static_cast<CFIndex>(string->text.size()) + 1 > size) return 0;
  std::memcpy(buffer, string->text.c_str(), string->text.size() + 1);
  return 1;
}

CFTypeRef CFRetain(CFTypeRef pointer) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  if (pointer == nullptr) {
    fault(s, "CFRetain of NULL");
    return nullptr;
  }
  Object* object = live_object(s, pointer, "CFRetain");
  // Raises `references` alone, so the new reference is the program's and needs its own CFRelease.
  if (object && !object->immortal) ++object->references;
  return pointer;
}

void CFRelease(CFTypeRef pointer) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  if (pointer == nullptr) {
    fault(s, "CFRelease of NULL");
    return;
  }
  Object* object = live_object(s, pointer, "CFRelease");
  // Logged for a rejected pointer too, then as "CFRelease nil".
  s.calls.push_back("CFRelease " + kind_of(object));
  if (object) release_object(s, object, false);
}

void* _Block_copy(const void* pointer) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  if (pointer == nullptr) return nullptr;
  // A block already on the heap is not copied again: it gains a reference and keeps its address.
  if (auto it = s.blocks.find(pointer); it != s.blocks.end()) {
    if (it->second.released) {
      fault(s, "_Block_copy of a released block");
      return nullptr;
    }
    ++it->second.references;
    return const_cast<void*>(pointer);
  }
  auto* literal = static_cast<const BlockLiteral*>(pointer);
  if (literal->isa != static_cast<void*>(_NSConcreteStackBlock)) {
    fault(s, "_Block_copy of something that is no block");
    return nullptr;
  }
  // The descriptor's size covers the literal together with the captured variables behind it, so
  // the plain copy below takes both.
  const auto size = literal->descriptor->size;
  void* memory = ::operator new(size);
  std::memcpy(memory, pointer, size);
  auto* copy = static_cast<BlockLiteral*>(memory);
  copy->isa = static_cast<void*>(concrete_malloc_block);
  // After the memcpy, because the helper works on the captures in the new memory, which a bytewise
  // copy alone does not retain. Like the dispose helper, it runs under the lock.
  if (literal->flags & kBlockHasCopyDispose) literal->descriptor->copy(memory, pointer);
  // One reference, the program's, and none held. The entry stays after the last release, which is
  // how a late copy or release is recognised.
  s.blocks[memory] = HeapBlock{memory, 1, 0, false};
  return memory;
}

void _Block_release(const void* pointer) {
  auto& s = simulation();
  std::lock_guard lock(s.mutex);
  s.calls.push_back("_Block_release");
  if (pointer == nullptr) return;
  release_block(s, pointer, false);
}

}  // namespace app_lib::audio::macos::sys

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Our own declaration of the Core Audio, Core Foundation, Objective-C runtime,
// blocks runtime and loader calls the capture makes, with the types and
// selectors they take. On macOS each is the system's function of the same name
// (a message send is objc_msgSend cast to the declared signature); elsewhere
// src/platform/audio backs them with a simulated audio system.
namespace app_lib::audio::macos::sys {

// ---- Core Audio -----------------------------------------------------------

using OSStatus = std::int32_t;
using UInt32 = std::uint32_t;
using UInt64 = std::uint64_t;
using Float64 = double;
using AudioObjectID = UInt32;
using AudioObjectPropertySelector = UInt32;
using AudioObjectPropertyScope = UInt32;
using AudioObjectPropertyElement = UInt32;

constexpr UInt32 four_char_code(const char (&code)[5]) {
  return (UInt32(std::uint8_t(code[0])) << 24) | (UInt32(std::uint8_t(code[1])) << 16) |
         (UInt32(std::uint8_t(code[2])) << 8) | UInt32(std::uint8_t(code[3]));
}

inline constexpr AudioObjectID kAudioObjectSystemObject = 1;
inline constexpr AudioObjectID kAudioObjectUnknown = 0;
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeGlobal = four_char_code("glob");
inline constexpr AudioObjectPropertyElement kAudioObjectPropertyElementMain = 0;
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyTranslatePIDToProcessObject =
    four_char_code("id2p");
inline constexpr AudioObjectPropertySelector kAudioTapPropertyFormat = four_char_code("tfmt");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultOutputDevice =
    four_char_code("dOut");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceUID = four_char_code("uid ");

inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = OSStatus(four_char_code("who?"));
inline constexpr OSStatus kAudioHardwareBadPropertySizeError = OSStatus(four_char_code("!siz"));
inline constexpr OSStatus kAudioHardwareBadObjectError = OSStatus(four_char_code("!obj"));
inline constexpr OSStatus kAudioHardwareIllegalOperationError = OSStatus(four_char_code("nope"));

inline constexpr UInt32 kAudioFormatLinearPCM = four_char_code("lpcm");
inline constexpr UInt32 kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr UInt32 kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr UInt32 kAudioFormatFlagIsNonInterleaved = 1u << 5;

struct AudioObjectPropertyAddress {
  AudioObjectPropertySelector mSelector;
  AudioObjectPropertyScope mScope;
  AudioObjectPropertyElement mElement;
};

struct AudioStreamBasicDescription {
  Float64 mSampleRate;
  UInt32 mFormatID;
  UInt32 mFormatFlags;
  UInt32 mBytesPerPacket;
  UInt32 mFramesPerPacket;
  UInt32 mBytesPerFrame;
  UInt32 mChannelsPerFrame;
  UInt32 mBitsPerChannel;
  UInt32 mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

struct AudioBuffer {
  UInt32 mNumberChannels;
  UInt32 mDataByteSize;
  void* mData;
};

// Variable length: mNumberBuffers entries follow in place of the one declared.
struct AudioBufferList {
  UInt32 mNumberBuffers;
  AudioBuffer mBuffers[1];
};

struct SMPTETime {
  std::int16_t mSubframes, mSubframeDivisor;
  UInt32 mCounter, mType, mFlags;
  std::int16_t mHours, mMinutes, mSeconds, mFrames;
};

struct AudioTimeStamp {
  Float64 mSampleTime;
  UInt64 mHostTime;
  Float64 mRateScalar;
  UInt64 mWordClockTime;
  SMPTETime mSMPTETime;
  UInt32 mFlags;
  UInt32 mReserved;
};
static_assert(sizeof(AudioTimeStamp) == 64);

// A function pointer on macOS; the capture only keeps it and passes it back.
using AudioDeviceIOProcID = struct OpaqueAudioDeviceIOProc*;
using dispatch_queue_t = struct OpaqueDispatchQueue*;
// A block (see below) whose invoke function has the signature IOBlockInvoke.
using AudioDeviceIOBlock = void*;
using IOBlockInvoke = void (*)(void* block, const AudioTimeStamp* now,
                               const AudioBufferList* input_data, const AudioTimeStamp* input_time,
                               AudioBufferList* output_data, const AudioTimeStamp* output_time);

// ---- Core Foundation -------------------------------------------------------

using CFTypeRef = const void*;
using CFStringRef = const struct OpaqueCFString*;
using CFArrayRef = const struct OpaqueCFArray*;
using CFDictionaryRef = const struct OpaqueCFDictionary*;
using CFBooleanRef = const struct OpaqueCFBoolean*;
using CFAllocatorRef = const struct OpaqueCFAllocator*;
using CFIndex = long;
using CFStringEncoding = UInt32;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

struct CFArrayCallBacks;
struct CFDictionaryKeyCallBacks;
struct CFDictionaryValueCallBacks;
extern const CFArrayCallBacks kCFTypeArrayCallBacks;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;

CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text,
                                      CFStringEncoding encoding);
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex count,
                         const CFArrayCallBacks* callbacks);
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                   CFIndex count, const CFDictionaryKeyCallBacks* key_callbacks,
                                   const CFDictionaryValueCallBacks* value_callbacks);
using Boolean = unsigned char;
CFIndex CFStringGetLength(CFStringRef text);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
Boolean CFStringGetCString(CFStringRef text, char* buffer, CFIndex size, CFStringEncoding encoding);
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);

// ---- Core Audio calls ------------------------------------------------------

OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                    UInt32 qualifier_size, const void* qualifier, UInt32* data_size,
                                    void* data);
OSStatus AudioHardwareCreateAggregateDevice(CFDictionaryRef description, AudioObjectID* device);
OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID device);
OSStatus AudioDeviceCreateIOProcIDWithBlock(AudioDeviceIOProcID* proc, AudioObjectID device,
                                            dispatch_queue_t queue, AudioDeviceIOBlock block);
OSStatus AudioDeviceDestroyIOProcID(AudioObjectID device, AudioDeviceIOProcID proc);
OSStatus AudioDeviceStart(AudioObjectID device, AudioDeviceIOProcID proc);
OSStatus AudioDeviceStop(AudioObjectID device, AudioDeviceIOProcID proc);

// ---- Objective-C runtime ---------------------------------------------------

using id = struct objc_object*;
using Class = struct objc_class*;
using SEL = struct objc_selector*;
using NSUInteger = unsigned long;

Class objc_getClass(const char* name);
SEL sel_registerName(const char* name);

inline id as_object(Class cls) {
  return reinterpret_cast<id>(cls);
}

// objc_msgSend with the result and argument types given; only the signatures
// declared below exist.
template <class Result, class... Args>
Result send(id receiver, SEL selector, Args... args);
template <>
id send<id>(id, SEL);
template <>
id send<id, id>(id, SEL, id);
template <>
id send<id, const char*>(id, SEL, const char*);
template <>
id send<id, std::uint32_t>(id, SEL, std::uint32_t);
template <>
id send<id, NSUInteger>(id, SEL, NSUInteger);
template <>
NSUInteger send<NSUInteger>(id, SEL);
template <>
std::int32_t send<std::int32_t>(id, SEL);
template <>
void send<void>(id, SEL);
template <>
void send<void, id>(id, SEL, id);

// The registered class of that name, or null; a NUL byte in the name stops the program.
Class class_named(std::string_view name);
// The registered selector of that name; a NUL byte in the name stops the program.
SEL selector(std::string_view name);

// ---- Blocks runtime --------------------------------------------------------

// The blocks ABI: a block is this header followed by its captured values.
struct BlockDescriptor {
  unsigned long reserved;
  unsigned long size;  // of the whole block, captures included
  void (*copy)(void* destination, const void* source);
  void (*dispose)(const void* block);
};

struct BlockLiteral {
  void* isa;
  int flags;
  int reserved;
  void* invoke;
  const BlockDescriptor* descriptor;
};

inline constexpr int kBlockHasCopyDispose = 1 << 25;

extern void* _NSConcreteStackBlock[32];
void* _Block_copy(const void* block);
void _Block_release(const void* block);

// ---- Loader and the process-tap functions ---------------------------------

inline constexpr int kRtldLazy = 0x1;
void* dlopen(const char* path, int mode);
void* dlsym(void* handle, const char* name);

inline constexpr std::string_view kCoreAudioPath =
    "/System/Library/Frameworks/CoreAudio.framework/CoreAudio";

using CreateProcessTapFunction = OSStatus (*)(id description, AudioObjectID* tap);
using DestroyProcessTapFunction = OSStatus (*)(AudioObjectID tap);

// The two functions of macOS 14.4 and later that create and destroy process taps.
struct ProcessTapSymbols {
  CreateProcessTapFunction create;
  DestroyProcessTapFunction destroy;
};

// Looks both functions up now; none unless both are found.
std::optional<ProcessTapSymbols> look_up_process_tap_symbols();

// The look-up made once, at the first call anywhere in the process.
const std::optional<ProcessTapSymbols>& process_tap_symbols();

}  // namespace app_lib::audio::macos::sys

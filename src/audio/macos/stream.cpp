/*
 * Captures a process tap's audio through a private aggregate device and feeds it, mixed down to
 * mono, into a shared ring. TapStream::start checks the tap's format, builds the device around the
 * tap and the default output, and installs a hand-built block as its IO procedure. On each IO
 * cycle the device calls that block, which passes the input to push_input. The TapStream then owns
 * the block, procedure, tap and device, and tear_down undoes them in an order that keeps the IO
 * thread off freed memory.
 */
#include "audio/macos/stream.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace app_lib::audio::macos {
namespace {

// One Core Foundation reference, released when it goes.
class Owned {
 public:
  // Takes over a reference the caller already owns, without retaining it. Null aborts, so get() is
  // null only after a move.
  explicit Owned(sys::CFTypeRef ref) : ref_(ref) {
    if (ref_ == nullptr) {
      std::fputs("out of memory for a Core Foundation object\n", stderr);
      std::abort();
    }
  }
  Owned(Owned&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  Owned& operator=(Owned&&) = delete;
  ~Owned() {
    if (ref_ != nullptr) sys::CFRelease(ref_);
  }
  sys::CFTypeRef get() const { return ref_; }

 private:
  sys::CFTypeRef ref_;
};

Owned cf_string(const std::string& text) {
  return Owned(sys::CFStringCreateWithCString(nullptr, text.c_str(), sys::kCFStringEncodingUTF8));
}

// The array callbacks retain each value, so callers may release theirs once the array exists. An
// empty list gives an empty array.
Owned cf_array(std::vector<sys::CFTypeRef> values) {
  return Owned(sys::CFArrayCreate(nullptr, values.data(), static_cast<sys::CFIndex>(values.size()),
                                  &sys::kCFTypeArrayCallBacks));
}

// Keys and values in the order given; the dictionary keeps its own references.
Owned cf_dictionary(const std::vector<std::pair<std::string, sys::CFTypeRef>>& pairs) {
  // key_refs only borrows from keys, which must therefore live until the dictionary has been
  // created and has retained them.
  std::vector<Owned> keys;
  std::vector<sys::CFTypeRef> key_refs, values;
  keys.reserve(pairs.size());
  for (const auto& [key, value] : pairs) {
    keys.push_back(cf_string(key));
    key_refs.push_back(keys.back().get());
    values.push_back(value);
  }
  return Owned(sys::CFDictionaryCreate(
      nullptr, key_refs.data(), values.data(), static_cast<sys::CFIndex>(pairs.size()),
      &sys::kCFTypeDictionaryKeyCallBacks, &sys::kCFTypeDictionaryValueCallBacks));
}

std::string text_of(sys::CFStringRef string) {
  // The worst-case UTF-8 size plus one byte for the terminating NUL, which the size function
  // leaves out.
  sys::CFIndex size = sys::CFStringGetMaximumSizeForEncoding(sys::CFStringGetLength(string),
                                                             sys::kCFStringEncodingUTF8) +
                      1;
  std::string buffer(static_cast<std::size_t>(std::max<sys::CFIndex>(size, 1)), '\0');
  if (!sys::CFStringGetCString(string, buffer.data(), static_cast<sys::CFIndex>(buffer.size()),
                               sys::kCFStringEncodingUTF8)) {
    return {};
  }
  // The buffer was sized for the worst case, so the text is cut at the first NUL.
  buffer.resize(buffer.find('\0'));
  return buffer;
}

// T must match the property's own type, since its size is what Core Audio is told it may write.
// Returns 0 on success.
template <class T>
sys::OSStatus read_property(sys::AudioObjectID object, sys::AudioObjectPropertySelector selector,
                            T& value) {
  const sys::AudioObjectPropertyAddress address{selector, sys::kAudioObjectPropertyScopeGlobal,
                                                sys::kAudioObjectPropertyElementMain};
  sys::UInt32 size = sizeof(T);
  return sys::AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, &value);
}

// The IO block: the blocks ABI header and one captured value, a reference to
// the ring held through a pointer so that the block stays trivially copyable.
struct IoBlock {
  sys::BlockLiteral literal;
  // In the stack literal this points at a local of start; in the heap copy it points at a
  // SharedRing the block owns.
  SharedRing* ring;
};

void invoke(void* block, const sys::AudioTimeStamp*, const sys::AudioBufferList* input,
            const sys::AudioTimeStamp*, sys::AudioBufferList*, const sys::AudioTimeStamp*) {
  push_input(**static_cast<IoBlock*>(block)->ring, input);
}

// _Block_copy has already copied the bytes, so the destination's pointer still names the source's
// SharedRing. Replacing it with a new one lets the heap block outlive start's locals.
void copy_captures(void* destination, const void* source) {
  static_cast<IoBlock*>(destination)->ring =
      new SharedRing(*static_cast<const IoBlock*>(source)->ring);
}

// Runs when the last reference to the heap block goes, and frees what copy_captures allocated.
void dispose_captures(const void* block) {
  delete static_cast<const IoBlock*>(block)->ring;
}

// The size tells _Block_copy how many bytes to move, so it must cover the ring pointer as well as
// the header.
const sys::BlockDescriptor io_block_descriptor{0, sizeof(IoBlock), &copy_captures,
                                               &dispose_captures};

// The block header stores invoke as a void*, so a function pointer must fit in one.
static_assert(sizeof(sys::IOBlockInvoke) == sizeof(void*));

// A buffer's floats in groups of its channel count; the last group may be short.
struct Samples {
  const float* floats = nullptr;
  std::size_t count = 0;
  std::size_t channels = 1;

  // Rounds up so that a short last group counts as a frame: 5 floats in 2 channels give (5 + 1) /
  // 2 = 3 frames.
  std::size_t frames() const noexcept { return (count + channels - 1) / channels; }
};

// None for a buffer without data or with less than one float.
std::optional<Samples> samples_of(const sys::AudioBuffer& buffer) noexcept {
  if (buffer.mData == nullptr || buffer.mDataByteSize < sizeof(float)) return std::nullopt;
  // A channel count of 0 is read as 1, because the count is used as a divisor and as the step
  // through the samples.
  return Samples{static_cast<const float*>(buffer.mData), buffer.mDataByteSize / sizeof(float),
                 buffer.mNumberChannels == 0 ? 1u : buffer.mNumberChannels};
}

}  // namespace

// Runs on the device's IO thread, which must not wait: if another thread holds the lock, this
// cycle's audio is dropped. Otherwise the lock is held until the whole cycle is pushed.
void push_input(LockedRing& shared, const sys::AudioBufferList* input) noexcept {
  std::unique_lock lock(shared.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (input == nullptr || input->mNumberBuffers == 0) return;
  const std::span buffers(input->mBuffers, input->mNumberBuffers);
  if (buffers.size() == 1) {
    // The usual layout, one interleaved buffer: its groups in one pass, summed in the same order.
    const auto samples = samples_of(buffers[0]);
    if (!samples) return;
    const float* group = samples->floats;
    for (std::size_t left = samples->count; left > 0;) {
      // A short last group is averaged over the floats it has. With 5 floats in 2 channels the
      // groups are 2, 2 and 1 long, so three values are pushed, the last one unchanged.
      const std::size_t length = std::min(samples->channels, left);
      float sum = 0.0f;
      for (std::size_t k = 0; k < length; ++k) sum += group[k];
      shared.ring.push(sum / static_cast<float>(length));
      group += length;
      left -= length;
    }
    return;
  }
  // Several buffers in one cycle are channels (or streams) of the same frames:
  // each frame is the mean over all of them, as when they arrive interleaved.
  // The first usable buffer sets the frame count; one of another count is left out.
  std::size_t frame_count = 0;
  for (const auto& buffer : buffers) {
    if (auto first = samples_of(buffer)) {
      frame_count = first->frames();
      break;
    }
  }
  for (std::size_t frame = 0; frame < frame_count; ++frame) {
    float sum = 0.0f;
    std::size_t values = 0;
    for (const auto& buffer : buffers) {
      const auto samples = samples_of(buffer);
      // The buffer that set frame_count always passes this test and has at least one float in
      // every frame, so values is never 0 at the division below.
      if (!samples || samples->frames() != frame_count) continue;
      const std::size_t start = frame * samples->channels;
      // Clamped for a short last group. With 5 floats in 2 channels, frame 2 starts at 4 and ends
      // at 5, not 6.
      const std::size_t end = std::min(start + samples->channels, samples->count);
      for (std::size_t k = start; k < end; ++k) sum += samples->floats[k];
      values += end - start;
    }
    shared.ring.push(sum / static_cast<float>(values));
  }
}

// Each failure path undoes by hand what has been created so far, since no TapStream exists yet to
// do it.
std::expected<TapStream, std::string> TapStream::start(ProcessTap tap, SharedRing ring) {
  // Declared first, so that on every failure below the tap goes last.
  ProcessTap owned_tap = std::move(tap);
  SharedRing owned_ring = std::move(ring);

  sys::AudioStreamBasicDescription format{};
  if (auto status = read_property(owned_tap.id(), sys::kAudioTapPropertyFormat, format)) {
    return std::unexpected(fmt::format("could not read the tap format: status {}", status));
  }
  // samples_of reads the buffers as floats, so any other sample format is refused before a device
  // is made.
  if ((format.mFormatFlags & sys::kAudioFormatFlagIsFloat) == 0) {
    return std::unexpected(std::string("the tap delivers non-float samples"));
  }

  // Declared outside the scope below, because the device must outlive the Core Foundation objects
  // that describe it; those are released at the closing brace.
  sys::AudioObjectID device = 0;
  {
    Owned tap_entry = cf_dictionary({{"uid", owned_tap.uuid()}, {"drift", sys::kCFBooleanFalse}});
    Owned tap_list = cf_array({tap_entry.get()});

    // No default output device, or one without a UID, leaves the list empty.
    std::vector<sys::CFTypeRef> outputs;
    std::optional<Owned> output_uid, output_entry;
    sys::AudioObjectID output = 0;
    if (read_property(sys::kAudioObjectSystemObject, sys::kAudioHardwarePropertyDefaultOutputDevice,
                      output) == 0 &&
        output != 0) {
      sys::CFStringRef uid = nullptr;
      if (read_property(output, sys::kAudioDevicePropertyDeviceUID, uid) == 0 && uid != nullptr) {
        // Core Audio hands the UID over with a reference the caller must release, so Owned takes
        // it.
        output_uid.emplace(uid);
        output_entry.emplace(cf_dictionary({{"uid", uid}}));
        outputs.push_back(output_entry->get());
      }
    }
    Owned subdevices = cf_array(outputs);

    Owned name = cf_string("Quavely Visualizer");
    // Adding the tap's UUID gives the devices of different taps different UIDs.
    Owned uid = cf_string("fr.vantorelworks.quavely.tap." + text_of(owned_tap.uuid()));
    Owned description = cf_dictionary({{"name", name.get()},
                                       {"uid", uid.get()},
                                       {"private", sys::kCFBooleanTrue},
                                       {"stacked", sys::kCFBooleanFalse},
                                       {"taps", tap_list.get()},
                                       {"subdevices", subdevices.get()}});
    auto status = sys::AudioHardwareCreateAggregateDevice(
        static_cast<sys::CFDictionaryRef>(description.get()), &device);
    // An id of 0 counts as failure even with a good status, because tear_down takes 0 to mean that
    // there is nothing to undo.
    if (status != 0 || device == 0) {
      return std::unexpected(
          fmt::format("AudioHardwareCreateAggregateDevice failed with status {}", status));
    }
  }

  // Laid out by hand as a compiler would lay out a block on the stack. The flag makes the runtime
  // call the descriptor's copy and dispose helpers.
  IoBlock literal{{static_cast<void*>(sys::_NSConcreteStackBlock), sys::kBlockHasCopyDispose, 0,
                   reinterpret_cast<void*>(&invoke), &io_block_descriptor},
                  &owned_ring};
  // Moves the block to the heap with a SharedRing of its own, so owned_ring may go when start
  // returns.
  void* block = sys::_Block_copy(&literal);
  if (block == nullptr) {
    std::fputs("out of memory for the IO block\n", stderr);
    std::abort();
  }

  sys::AudioDeviceIOProcID proc = nullptr;
  // With no queue the block runs on the device's own IO thread.
  auto status = sys::AudioDeviceCreateIOProcIDWithBlock(&proc, device, nullptr, block);
  if (status != 0 || proc == nullptr) {
    sys::_Block_release(block);
    (void)sys::AudioHardwareDestroyAggregateDevice(device);
    return std::unexpected(
        fmt::format("AudioDeviceCreateIOProcIDWithBlock failed with status {}", status));
  }
  status = sys::AudioDeviceStart(device, proc);
  // The procedure is destroyed before its block is released, and the device goes after both; the
  // tap follows when owned_tap leaves scope.
  if (status != 0) {
    (void)sys::AudioDeviceDestroyIOProcID(device, proc);
    sys::_Block_release(block);
    (void)sys::AudioHardwareDestroyAggregateDevice(device);
    return std::unexpected(fmt::format("AudioDeviceStart failed with status {}", status));
  }
  return TapStream(block, proc, std::move(owned_tap), device, format.mSampleRate);
}

TapStream::TapStream(void* block, sys::AudioDeviceIOProcID proc, ProcessTap tap,
                     sys::AudioObjectID device, double sample_rate) noexcept
    : block_(block),
      proc_(proc),
      tap_(std::move(tap)),
      device_(device),
      sample_rate_(sample_rate) {}

// Leaves the source with a device of 0, which turns its destructor's tear_down into a no-op.
TapStream::TapStream(TapStream&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)),
      proc_(std::exchange(other.proc_, nullptr)),
      tap_(std::move(other.tap_)),
      device_(std::exchange(other.device_, 0)),
      sample_rate_(other.sample_rate_) {}

TapStream& TapStream::operator=(TapStream&& other) noexcept {
  // Without this test, assigning a stream to itself would tear down its own capture.
  if (this != &other) {
    tear_down();
    block_ = std::exchange(other.block_, nullptr);
    proc_ = std::exchange(other.proc_, nullptr);
    tap_ = std::move(other.tap_);
    device_ = std::exchange(other.device_, 0);
    sample_rate_ = other.sample_rate_;
  }
  return *this;
}

TapStream::~TapStream() {
  tear_down();
}

void TapStream::tear_down() noexcept {
  // Covers a stream that was moved from or already torn down.
  if (device_ == 0) return;
  // The device stops and loses its procedure before the block goes, so no IO
  // cycle can reach a released block or ring. Statuses change nothing here.
  (void)sys::AudioDeviceStop(device_, proc_);
  (void)sys::AudioDeviceDestroyIOProcID(device_, proc_);
  (void)sys::AudioHardwareDestroyAggregateDevice(device_);
  // The tap goes only after the aggregate device that lists it.
  tap_.reset();
  // Gives up the reference obtained from _Block_copy; once no other is left, dispose_captures
  // frees the block's SharedRing.
  sys::_Block_release(block_);
  block_ = nullptr;
  proc_ = nullptr;
  device_ = 0;
}

}  // namespace app_lib::audio::macos

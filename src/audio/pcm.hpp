#pragma once

#include <memory>

#include "audio/frames.hpp"
#include "audio/ring.hpp"
#include "audio/spectrum.hpp"

namespace app_lib::audio {

// Frames from the samples a tap writes into the ring.
class PcmSource final : public SpectrumFrames {
 public:
  // `capture` is whatever keeps the samples coming; it is released last.
  PcmSource(SharedRing ring, SpectrumAnalyzer analyzer, std::shared_ptr<void> capture = nullptr);

  SpectrumFrame next_frame() override;

 private:
  // Declared first so that it goes last, after the ring and the analysis.
  std::shared_ptr<void> capture_;
  SharedRing ring_;
  SpectrumAnalyzer analyzer_;
};

}  // namespace app_lib::audio

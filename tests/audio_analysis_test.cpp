// Band table, levels, the synthetic animation, smoothing and the saturating
// conversions beneath them.
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "audio/pcm.hpp"
#include "audio/ring.hpp"
#include "audio/saturate.hpp"
#include "audio/smoothing.hpp"
#include "audio/spectrum.hpp"
#include "audio/synthetic.hpp"

namespace {

namespace audio = app_lib::audio;
namespace saturate = app_lib::audio::saturate;
using audio::SpectrumAnalyzer;
using audio::SpectrumFrame;
using audio::spectrum::Band;
using Table = std::vector<Band>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Copies the computed bands into a vector, so that a row's table compares with == in both length
// and content, whatever container band_table returns.
Table table_at(double rate) {
  auto bands = audio::spectrum::band_table(rate);
  return {bands.begin(), bands.end()};
}

// Pads `head` with copies of `band` up to 24 entries; a head that already has 24 or more comes
// back unchanged. {{1, 1023}} padded with {1023, 1023} gives one wide band and 23 single-bin ones.
Table repeat_after(Table head, Band band) {
  while (head.size() < 24) head.push_back(band);
  return head;
}

struct BandRow {
  std::string name;
  double rate;
  Table bands;
  // GoogleTest finds this friend by argument-dependent lookup and prints the row's name in a
  // failure instead of its raw bytes.
  friend void PrintTo(const BandRow& row, std::ostream* out) { *out << row.name; }
};

class BandTable : public testing::TestWithParam<BandRow> {};

TEST_P(BandTable, IsTheWorkedTable) {
  EXPECT_EQ(table_at(GetParam().rate), GetParam().bands);
}

// Both ends of a band are inclusive bin numbers, and one bin is rate / 2048 wide: 23.4375 Hz at 48
// kHz, 7.8125 Hz at 16 kHz. At 48 and 44.1 kHz each band starts one bin after the previous one
// ends, so a change to the rounding of one edge shifts two bands. Zero, NaN and negative rates
// must all give the same table.
INSTANTIATE_TEST_SUITE_P(
    Rates, BandTable,
    testing::Values(
        BandRow{"At48kHz", 48000, {{1, 2},     {3, 3},     {4, 4},     {5, 5},     {6, 6},
                                   {7, 7},     {8, 9},     {10, 12},   {13, 16},   {17, 20},
                                   {21, 26},   {27, 34},   {35, 43},   {44, 56},   {57, 72},
                                   {73, 92},   {93, 118},  {119, 152}, {153, 195}, {196, 251},
                                   {252, 322}, {323, 414}, {415, 531}, {532, 682}}},
        BandRow{"At44k1Hz", 44100, {{1, 2},     {3, 3},     {4, 4},     {5, 5},     {6, 6},
                                    {7, 8},     {9, 10},    {11, 13},   {14, 17},   {18, 22},
                                    {23, 28},   {29, 37},   {38, 47},   {48, 61},   {62, 78},
                                    {79, 100},  {101, 129}, {130, 166}, {167, 213}, {214, 273},
                                    {274, 351}, {352, 450}, {451, 578}, {579, 743}}},
        // The top edges pass bin 1023: band 22 is cut there, and the rest are bin 1023 alone.
        BandRow{"At16kHz", 16000, {{1, 6},     {7, 8},      {9, 10},      {11, 13},    {14, 17},
                                   {18, 22},   {23, 29},    {30, 37},     {38, 48},    {49, 62},
                                   {63, 79},   {80, 102},   {103, 131},   {132, 168},  {169, 216},
                                   {217, 277}, {278, 356},  {357, 457},   {458, 587},  {588, 754},
                                   {755, 968}, {969, 1023}, {1023, 1023}, {1023, 1023}}},
        BandRow{"AtZero", 0, repeat_after({{1, 1023}}, {1023, 1023})},
        BandRow{"NotANumber", kNaN, repeat_after({{1, 1023}}, {1023, 1023})},
        BandRow{"Negative", -44100, repeat_after({{1, 1023}}, {1023, 1023})},
        // Beyond the 32-bit range the rate saturates, every edge is bin 0, and each band
        // takes one bin of its own.
        BandRow{"Infinite", kInf, {{1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},
                                   {7, 7},   {8, 8},   {9, 9},   {10, 10}, {11, 11}, {12, 12},
                                   {13, 13}, {14, 14}, {15, 15}, {16, 16}, {17, 17}, {18, 18},
                                   {19, 19}, {20, 20}, {21, 21}, {22, 22}, {23, 23}, {24, 24}}}),
    [](const auto& info) { return info.param.name; });

// A periodic window divides by 2048, not 2047, so its peak of exactly 1 falls on sample 1024 and a
// quarter of the way in it is one half. It also makes w[1] equal w[2047]; a symmetric window would
// end on 0 there instead.
TEST(HannWindow, IsPeriodic) {
  auto w = audio::spectrum::hann_window();
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[1024], 1.0f);
  EXPECT_NEAR(w[512], 0.5f, 1e-6f);
  EXPECT_NEAR(w[1], w[2047], 1e-6f);
}

// `amplitude` · sin at the centre of `bin`, at 48 kHz.
std::array<float, 2048> tone(double bin, double amplitude) {
  std::array<float, 2048> samples{};
  // A whole-numbered `bin` fits that many complete cycles into the 2048 samples, so the tone lies
  // on one bin's centre and spreads no further than the window itself spreads it.
  for (std::size_t n = 0; n < samples.size(); ++n) {
    samples[n] =
        static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * bin * double(n) / 2048));
  }
  return samples;
}

struct ToneRow {
  double amplitude;
  // Amplitude is halved because the Hann window averages one half. For 0.1: 20·log10(0.05) is
  // -26.02, plus 70 is 43.98, over 60 is 0.73299. For 1.0 the sum gives 1.066, which is limited to
  // 1.
  float level;  // (20·log10(amplitude / 2) + 70) / 60, limited to 0 … 1
};

class BinCentredTone : public testing::TestWithParam<ToneRow> {};

// The window spreads a centred tone into the bins on either side at half its strength. Bin 43 is
// the last of band 13, so that band comes within about 6 dB, or 0.1 in level, of band 14. The
// strict comparison still holds for amplitude 1.0, where band 14 is cut to 1 and band 13 reaches
// about 0.97.
TEST_P(BinCentredTone, GivesItsLevelInItsBandOnly) {
  SpectrumAnalyzer analyzer(48000);
  // Bin 44 (1031.25 Hz) opens band 14.
  const auto frame = analyzer.analyze(tone(44, GetParam().amplitude));
  EXPECT_NEAR(frame[13], GetParam().level, 2e-3f);
  for (std::size_t b = 0; b < frame.size(); ++b) {
    if (b != 13) {
      EXPECT_LT(frame[b], frame[13]) << "band " << b + 1;
    }
  }
}

// Below the limit, each tenfold drop in amplitude is 20 dB and so lowers the level by a third:
// 0.73299, 0.39966, 0.06633.
INSTANTIATE_TEST_SUITE_P(Amplitudes, BinCentredTone,
                         testing::Values(ToneRow{1.0, 1.0f}, ToneRow{0.1, 0.73299f},
                                         ToneRow{0.01, 0.39966f}, ToneRow{0.001, 0.06633f}));

TEST(SpectrumAnalyzer, SilenceAndNotANumberGiveZeros) {
  SpectrumAnalyzer analyzer(48000);
  std::array<float, 2048> silence{};
  EXPECT_EQ(analyzer.analyze(silence), SpectrumFrame{});
  std::array<float, 2048> nan;
  nan.fill(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(analyzer.analyze(nan), SpectrumFrame{});
  // Without the NaN this tone would put band 14 at full level, so a frame of zeros can come from
  // the one bad sample alone. Every output of the transform sums over every sample, which is how
  // it reaches all bins.
  auto one_nan = tone(44, 1.0);
  one_nan[100] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(analyzer.analyze(one_nan), SpectrumFrame{}) << "NaN spreads to every bin";
}

// A plan that answers a spectrum given by the test, whatever the samples.
class GivenSpectrum final : public audio::Fft2048 {
 public:
  // Keeps a reference, not a copy: the array must outlive this plan, and whatever the test writes
  // into it later is what the next transform answers.
  explicit GivenSpectrum(const std::array<audio::Complex, audio::kBins>& bins) : bins_(bins) {}
  void forward(std::span<const float, audio::kFftSize>,
               std::span<audio::Complex, audio::kBins> output) override {
    std::copy(bins_.begin(), bins_.end(), output.begin());
  }

 private:
  const std::array<audio::Complex, audio::kBins>& bins_;
};

// Each band's level is that of its loudest bin by hypotf, exactly, for random
// spectra over the whole float range, with infinities and NaNs among the bins.
TEST(SpectrumAnalyzer, BandPeaksAreTheLoudestBinsMagnitudes) {
  // Declared before the analyzer, so it is destroyed after the plan that refers to it.
  std::array<audio::Complex, audio::kBins> bins{};
  SpectrumAnalyzer analyzer(48000, std::make_unique<GivenSpectrum>(bins));
  const auto bands = audio::spectrum::band_table(48000);
  // The seed is fixed, so every run draws the same spectra and a failing round can be repeated. It
  // must not be zero, since xorshift maps zero to itself.
  std::uint32_t noise = 99;
  auto next = [&] {
    noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
    return noise;
  };
  const float specials[] = {std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::max(),
                            0.0f,
                            -0.0f,
                            std::numeric_limits<float>::denorm_min()};
  std::array<float, audio::kFftSize> samples{};
  for (int round = 0; round < 200; ++round) {
    for (auto& bin : bins) {
      // The return type is deduced, so both returns have to be float; a double in the second
      // expression would not compile.
      auto value = [&] {
        if (next() % 200 == 0) return specials[next() % std::size(specials)];
        // Mostly within the levels' range (-70 to -10 dB of the full-scale bin
        // value, 1024), a little beyond it at both ends.
        const float exponent = static_cast<float>(next() % 500) / 100.0f - 4.5f;
        // The last factor runs from 0.001 to 1 and is not zero, so zeros come from the special
        // values unless the product underflows. An exponent of -2 with a factor of 1 gives 10.24,
        // which the 2 / 2048 scale turns into 0.01, or -40 dB: level 0.5.
        return (next() % 2 ? 1.0f : -1.0f) * 1024.0f * std::pow(10.0f, exponent) *
               static_cast<float>(next() % 1000 + 1) / 1000.0f;
      };
      // Braces evaluate left to right, so the real part is drawn before the imaginary one and the
      // sequence stays reproducible.
      bin = {value(), value()};
    }
    // An infinite part beside a NaN is an infinite magnitude, as hypot has it.
    if (round == 0) {
      // Quiet, finite values replace the random ones in band 1, so the bin set next decides its
      // level alone. Were that bin's magnitude taken as NaN and skipped, the band would fall to
      // about 0.11 instead of 1.
      for (std::size_t j = bands[0].first; j <= bands[0].last; ++j) bins[j] = {0.5f, 0.5f};
      bins[bands[0].last] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity()};
    }
    const auto frame = analyzer.analyze(samples);
    for (std::size_t b = 0; b < bands.size(); ++b) {
      float peak = 0.0f;
      for (std::size_t j = bands[b].first; j <= bands[b].last; ++j) {
        const float magnitude = std::hypot(bins[j].real(), bins[j].imag()) * (2.0f / 2048.0f);
        // A comparison with NaN is false, so a NaN magnitude is passed over and a band holding
        // nothing else keeps its peak of 0.
        if (magnitude > peak) peak = magnitude;
      }
      // The comparison is exact, so a faster way of finding the peak has to round just as hypot
      // does. ASSERT stops at the first mismatch rather than reporting up to 24 bands in each of
      // 200 rounds.
      ASSERT_EQ(frame[b], audio::spectrum::level_of(peak)) << "round " << round << " band " << b;
    }
  }
}

TEST(SpectrumAnalyzer, LevelIsLinearInDecibelsBetweenItsEnds) {
  // Turns decibels back into an amplitude: -40 dB is 0.01, whose level is (-40 + 70) / 60 = 0.5.
  auto at_decibels = [](float db) { return audio::spectrum::level_of(std::pow(10.0f, db / 20)); };
  EXPECT_EQ(audio::spectrum::level_of(0.0f), 0.0f);
  // One decibel outside the range the result is exactly 0 or 1. At the ends themselves pow may
  // round to either side, so those checks allow a tolerance.
  EXPECT_EQ(at_decibels(-71), 0.0f);
  EXPECT_NEAR(at_decibels(-70), 0.0f, 1e-6f);
  EXPECT_NEAR(at_decibels(-40), 0.5f, 1e-6f);
  EXPECT_NEAR(at_decibels(-10), 1.0f, 1e-6f);
  EXPECT_EQ(at_decibels(-9), 1.0f);
  EXPECT_EQ(audio::spectrum::level_of(std::numeric_limits<float>::infinity()), 1.0f);
}

TEST(PcmSource, ReadsTheRingOldestFirstWithUnwrittenSlotsAsZeros) {
  auto ring = audio::make_shared_ring();
  const auto samples = tone(44, 0.5);
  // Only the newer half is written: the oldest half of the frame is silence.
  for (std::size_t n = 1024; n < 2048; ++n) ring->ring.push(samples[n]);
  audio::PcmSource source(ring, SpectrumAnalyzer(48000));

  // The first 1024 entries stay zero, standing for the unwritten slots, which count as older than
  // anything pushed.
  std::array<float, 2048> expected{};
  std::copy(samples.begin() + 1024, samples.end(), expected.begin() + 1024);
  SpectrumAnalyzer reference(48000);
  EXPECT_EQ(source.next_frame(), reference.analyze(expected));

  // After a wrap the oldest sample sits at the write index.
  for (std::size_t n = 0; n < 2048; ++n) ring->ring.push(samples[(n + 1024) % 2048]);
  // By now 3072 samples have been pushed, so the frame must hold just the 2048 of the second loop,
  // in the order they were pushed.
  std::array<float, 2048> wrapped{};
  for (std::size_t n = 0; n < 2048; ++n) wrapped[n] = samples[(n + 1024) % 2048];
  EXPECT_EQ(source.next_frame(), reference.analyze(wrapped));
}

TEST(SyntheticSource, FollowsTheBeatFromTheSameStartEveryTime) {
  // Two sources are stepped side by side; equal frames show that neither affects the other and
  // that neither draws on the time or a random seed.
  audio::SyntheticSource a, b;
  std::vector<SpectrumFrame> frames;
  for (int t = 0; t < 40; ++t) {
    frames.push_back(a.next_frame());
    ASSERT_EQ(b.next_frame(), frames.back()) << "frame " << t;
  }
  // Values worked out apart from this code, in single precision.
  struct Golden {
    int frame;
    float band1, band12, band24;
  };
  // Frames 15 and 16 lie on either side of a beat: band 1 jumps from 0.13 to 0.59 while band 24
  // hardly moves, from 0.061 to 0.063. Bands are counted from 1 here and from 0 in the frame.
  for (auto [t, band1, band12, band24] : {Golden{0, 0.5655913f, 0.12665597f, 0.008828711f},
                                          Golden{15, 0.13347377f, 0.10776914f, 0.060633082f},
                                          Golden{16, 0.5929496f, 0.19874929f, 0.063472137f},
                                          Golden{39, 0.19896297f, 0.1727093f, 0.089386791f}}) {
    EXPECT_FLOAT_EQ(frames[t][0], band1) << "frame " << t;
    EXPECT_FLOAT_EQ(frames[t][11], band12) << "frame " << t;
    EXPECT_FLOAT_EQ(frames[t][23], band24) << "frame " << t;
  }
  for (const auto& frame : frames) {
    EXPECT_LE(frame[23], 0.45f * 0.45f) << "the top band gets no pulse";
  }
}

struct SmootherRow {
  std::string name;
  std::vector<float> warm_up;  // values of every band first fed
  std::vector<float> values;   // then these
  std::vector<int> bytes;      // the first band's bytes for them
  friend void PrintTo(const SmootherRow& row, std::ostream* out) { *out << row.name; }
};

class SmootherSequence : public testing::TestWithParam<SmootherRow> {};

TEST_P(SmootherSequence, RisesFastAndFallsSlowly) {
  const auto& row = GetParam();
  audio::smoothing::Smoother smoother;
  auto frame_of = [](float value) {
    SpectrumFrame frame;
    frame.fill(value);
    return frame;
  };
  for (float value : row.warm_up) smoother.process(frame_of(value));
  std::vector<int> bytes;
  // All 24 bands receive the same value, so the first byte is enough to follow the sequence. The
  // warm-up's bytes are dropped.
  for (float value : row.values) bytes.push_back(smoother.process(frame_of(value))[0]);
  EXPECT_EQ(bytes, row.bytes);
}

// A rise covers 0.55 of the remaining distance per frame: 0.55 · 255 = 140.25 gives 140, then
// 0.7975 · 255 gives 203. A fall keeps 0.88 per frame: 224.4, then 197.5. A NaN counts as zero, so
// the sequence after it matches Rise from its beginning.
INSTANTIATE_TEST_SUITE_P(
    Sequences, SmootherSequence,
    testing::Values(SmootherRow{"Rise",
                                {},
                                std::vector<float>(8, 1.0f),
                                {140, 203, 232, 245, 250, 253, 254, 255}},
                    SmootherRow{"Fall",
                                std::vector<float>(40, 1.0f),
                                std::vector<float>(5, 0.0f),
                                {224, 197, 174, 153, 135}},
                    SmootherRow{"ZerosStayZero", {}, std::vector<float>(3, 0.0f), {0, 0, 0}},
                    // Below the peak floor of 0.12 the gain is fixed: 0.06 is half scale.
                    SmootherRow{"BelowThePeakFloor", {}, {0.06f}, {70}},
                    SmootherRow{"NotANumberDoesNotStick",
                                {},
                                {std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f},
                                {0, 140, 203}}),
    [](const auto& info) { return info.param.name; });

TEST(Smoother, PeakDecaysButNotBelowItsFloor) {
  audio::smoothing::Smoother smoother;
  SpectrumFrame zeros{};
  EXPECT_EQ(smoother.process(zeros), audio::smoothing::Bytes{});
  EXPECT_EQ(smoother.peak(), 0.12f);
  SpectrumFrame loud{};
  // One loud band is enough to raise the peak, which is shared by the whole frame.
  loud[5] = 1.0f;
  smoother.process(loud);
  EXPECT_EQ(smoother.peak(), 1.0f);
  smoother.process(zeros);
  EXPECT_FLOAT_EQ(smoother.peak(), 0.995f);
  // At 0.995 per frame the peak needs about 423 frames to fall from 1 to 0.12, so 2000 leave it
  // resting on the floor, which it must equal exactly.
  for (int i = 0; i < 2000; ++i) smoother.process(zeros);
  EXPECT_EQ(smoother.peak(), 0.12f);
}

TEST(Saturate, EveryInputHasAResult) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(saturate::truncate<std::uint32_t>(48000.9), 48000u);
  EXPECT_EQ(saturate::truncate<std::uint32_t>(-1.0), 0u);
  EXPECT_EQ(saturate::truncate<std::uint32_t>(kNaN), 0u);
  EXPECT_EQ(saturate::truncate<std::uint32_t>(4294967295.0), 4294967295u);
  // 2^32 is the first value past the range, and a double holds both it and 2^32 - 1 exactly, so
  // these two checks meet at the limit.
  EXPECT_EQ(saturate::truncate<std::uint32_t>(4294967296.0), 4294967295u);
  EXPECT_EQ(saturate::truncate<std::uint64_t>(inf), std::numeric_limits<std::uint64_t>::max());
  // This literal rounds to 2^64 as a float, one past the largest 64-bit value. That maximum also
  // becomes 2^64 when converted to float, so a limit check using `>` would let this input through
  // to an undefined cast.
  EXPECT_EQ(saturate::truncate<std::uint64_t>(1.8446744e19f),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturate::truncate<std::uint64_t>(-inf), 0u);
  EXPECT_EQ(saturate::truncate<std::int32_t>(-3e9), std::numeric_limits<std::int32_t>::min());
  // Truncation goes toward zero, so the result is -2 and not the floor, -3.
  EXPECT_EQ(saturate::truncate<std::int32_t>(-2.7f), -2);
  // Halves go up: rounding half to even would give 70 here.
  EXPECT_EQ(saturate::round<std::uint8_t>(70.5f), 71);
  EXPECT_EQ(saturate::round<std::uint8_t>(70.49f), 70);
  // Rounding gives 256, which would wrap to 0 in eight bits if it were not limited first.
  EXPECT_EQ(saturate::round<std::uint8_t>(255.6f), 255);
  EXPECT_EQ(saturate::round<std::uint8_t>(-0.6f), 0);
  EXPECT_EQ(saturate::round<std::uint8_t>(nan), 0);
}

}  // namespace

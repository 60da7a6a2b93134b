// The spectrum core's CPU over 10 s of capture (the simulated player's IO
// cycles into the IO block and ring, the analysis and the emitter with its
// events' JSON), side by side with cava on noise of the same rate and
// amplitude: 24 bars, 30 frames a second, raw output, fed through a FIFO in
// real time. The simulated system's noise generation is counted on our side.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/audio/start.hpp"
#include "commands/audio/stop.hpp"
#include "platform/audio/simulation.hpp"
#include "runtime/json.hpp"

namespace {

namespace sim = app_lib::platform::audio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kCapture = 10s;
constexpr auto kWarmUp = 1s;
constexpr int kRate = 48000;
constexpr int kFrames = 512;

double cpu_seconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double self_cpu() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return cpu_seconds(usage);
}

// CPU seconds of each thread of this process, by thread id.
std::map<long, double> thread_cpu() {
  std::map<long, double> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 0; i < 13 && fields >> field; ++i) {
      if (i == 11 || i == 12) ticks += std::stod(field);
    }
    threads[std::stol(task.path().filename().string())] =
        ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  return threads;
}

// utime + stime of `pid` from /proc, in seconds.
double process_cpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  auto fields = stat.substr(stat.rfind(')') + 2);
  std::vector<std::string> parts;
  for (std::size_t at = 0; at != std::string::npos;) {
    auto next = fields.find(' ', at);
    parts.push_back(fields.substr(at, next == std::string::npos ? next : next - at));
    at = next == std::string::npos ? next : next + 1;
  }
  if (parts.size() < 13) return -1;
  return static_cast<double>(std::stoll(parts[11]) + std::stoll(parts[12])) /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Ours {
  double total = -1;
  // The simulated system's IO thread, which calls the IO block, and the emitter's,
  // told apart by their order of creation.
  double io = 0, emitter = 0;
};

Ours ours() {
  sim::Configuration config;
  config.applications = {{"com.spotify.client", 501, std::nullopt}};
  config.clocking = sim::Clocking::realtime;
  config.signal = {sim::Waveform::noise, 1000.0, 0.5, 7};
  sim::reset(config);
  app_lib::runtime::TaskSlot slot;
  std::size_t sent = 0;
  auto emit = [&sent](std::string_view,
                      const app_lib::runtime::Json& payload) -> std::expected<void, std::string> {
    sent += app_lib::runtime::to_text(payload).size();
    return {};
  };
  auto kind = app_lib::commands::audio::start::start_audio_capture(slot, "Spotify", emit, {});
  if (kind != app_lib::audio::SpectrumSource::Tap) return {};
  std::this_thread::sleep_for(kWarmUp);
  double before = self_cpu();
  auto threads_before = thread_cpu();
  std::this_thread::sleep_for(kCapture);
  double used = self_cpu() - before;
  std::vector<double> others;
  for (const auto& [id, seconds] : thread_cpu()) {
    if (id != ::getpid()) others.push_back(seconds - threads_before[id]);
  }
  app_lib::commands::audio::stop::stop_audio_capture(slot);
  sim::reset();
  if (sent == 0 || others.size() != 2) return {};
  return {used, others[0], others[1]};
}

double cava(const std::filesystem::path& dir) {
  auto fifo = dir / "audio.fifo";
  auto config = dir / "cava.conf";
  std::filesystem::remove(fifo);
  if (::mkfifo(fifo.c_str(), 0600) != 0) return -1;
  std::ofstream(config) << "[general]\nframerate = 30\nbars = 24\n"
                        << "[input]\nmethod = fifo\nsource = " << fifo.string()
                        << "\nsample_rate = " << kRate << "\nsample_bits = 16\n"
                        << "[output]\nmethod = raw\nraw_target = /dev/null\n"
                        << "data_format = binary\nchannels = mono\n";
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1), ::dup2(null, 2);
    ::execlp("cava", "cava", "-p", config.c_str(), nullptr);
    ::_exit(127);
  }
  if (pid < 0) return -1;
  int out = ::open(fifo.c_str(), O_WRONLY);
  if (out < 0) return -1;
  // Interleaved stereo 16-bit noise at amplitude 0.5, one IO cycle's worth at a time.
  std::vector<std::int16_t> block(2 * kFrames);
  std::uint32_t noise = 7;
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(double(kFrames) / kRate));
  auto next = Clock::now();
  const auto measure_from = next + kWarmUp;
  const auto end = measure_from + kCapture;
  double before = -1;
  bool ok = true;
  while (Clock::now() < end && ok) {
    for (auto& sample : block) {
      noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
      sample = static_cast<std::int16_t>((static_cast<int>(noise % 32768) - 16384));
    }
    ok = ::write(out, block.data(), block.size() * 2) == static_cast<ssize_t>(block.size() * 2);
    if (before < 0 && Clock::now() >= measure_from) before = process_cpu(pid);
    next += period;
    std::this_thread::sleep_until(next);
  }
  double after = process_cpu(pid);
  ::close(out);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return ok && before >= 0 && after >= 0 ? after - before : -1;
}

}  // namespace

int main() {
  const int runs =
      std::getenv("BENCH_SPECTRUM_RUNS") ? std::atoi(std::getenv("BENCH_SPECTRUM_RUNS")) : 3;
  auto dir = std::filesystem::temp_directory_path() / "quavely-spectrum-bench";
  std::filesystem::create_directories(dir);
  std::vector<Ours> our_runs;
  std::vector<double> cava_runs;
  for (int i = 0; i < runs; ++i) {
    // Alternate, so that drift of the machine falls on both alike.
    if (i % 2 == 0) {
      our_runs.push_back(ours());
      cava_runs.push_back(cava(dir));
    } else {
      cava_runs.push_back(cava(dir));
      our_runs.push_back(ours());
    }
  }
  std::filesystem::remove_all(dir);
  if (std::ranges::any_of(our_runs, [](const Ours& s) { return s.total < 0; }) ||
      std::ranges::any_of(cava_runs, [](double s) { return s < 0; })) {
    std::fprintf(stderr, "a capture failed to run (is cava installed?)\n");
    return 1;
  }
  auto median = [](std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
  };
  auto of = [&](double Ours::*field) {
    std::vector<double> v;
    for (const auto& run : our_runs) v.push_back(run.*field);
    return median(v);
  };
  double a = of(&Ours::total), b = median(cava_runs);
  std::printf(
      "spectrum core %6.3f s CPU per 10 s of capture (median of %d; the IO thread %.3f s, "
      "the emitter %.3f s)\n",
      a, runs, of(&Ours::io), of(&Ours::emitter));
  std::printf("cava          %6.3f s CPU per 10 s of the same rate of noise (median of %d)\n", b,
              runs);
  std::printf(
      "ratio         %6.3f against \"cava\": cava 0.7.4, 24 bars, 30 fps, raw output, fed "
      "48 kHz stereo 16-bit through a FIFO (goal: at most 0.3)\n",
      a / b);
  return 0;
}

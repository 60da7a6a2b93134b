// The spectrum core's CPU over 10 s of capture (the IO block and ring on the
// simulated system's IO thread with that thread's wake-ups, the analysis and the
// emitter with its events' JSON), side by side with cava on noise of the same
// rate and amplitude: 24 bars, 30 frames a second, raw output, fed through a
// FIFO in real time. The simulated system's generation of the audio, which
// stands in for the hardware, is timed on the IO thread's CPU clock by the
// simulation and taken off our side; nothing else is. Beside them, the floor of
// the schedule: threads that only wake at the IO cycles and the ticks.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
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

// CPU seconds of each thread of process `pid`, by thread id, from the
// scheduler's run time (nanoseconds, where the tick counts of stat would give
// only hundredths).
std::map<long, double> thread_cpu(const std::string& pid = "self") {
  std::map<long, double> threads;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    long long nanoseconds = -1;
    if (in >> nanoseconds) {
      threads[std::stol(task.path().filename().string())] = static_cast<double>(nanoseconds) / 1e9;
    }
  }
  return threads;
}

// CPU seconds of all of `pid`'s threads; -1 when it has none left.
double process_cpu(pid_t pid) {
  auto threads = thread_cpu(std::to_string(pid));
  if (threads.empty()) return -1;
  double sum = 0;
  for (const auto& [id, seconds] : threads) sum += seconds;
  return sum;
}

double seconds(std::chrono::nanoseconds duration) {
  return std::chrono::duration<double>(duration).count();
}

struct Ours {
  double total = -1;      // every thread of the process
  double generation = 0;  // the simulated system's audio, on the IO thread
  // The simulated system's IO thread, which calls the IO block, and the emitter's,
  // told apart by their order of creation; the IO block's calls on the first.
  double io = 0, emitter = 0, blocks = 0;

  double core() const { return total - generation; }
  // The spectrum's own work: its calls of the IO block and its emitter thread,
  // without the simulated system's IO thread that stands in for the hardware.
  double own() const { return blocks + emitter; }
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
  // Threads of an earlier capture may still be ending: only those the capture starts count.
  const auto threads_earlier = thread_cpu();
  auto kind = app_lib::commands::audio::start::start_audio_capture(slot, "Spotify", emit, {});
  if (kind != app_lib::audio::SpectrumSource::Tap) {
    std::fprintf(stderr, "the capture did not start a tap\n");
    return {};
  }
  std::this_thread::sleep_for(kWarmUp);
  const auto cycles_before = sim::cycle_cpu();
  double before = self_cpu();
  auto threads_before = thread_cpu();
  std::this_thread::sleep_for(kCapture);
  double used = self_cpu() - before;
  auto threads_after = thread_cpu();
  const auto cycles_after = sim::cycle_cpu();
  std::vector<double> others;
  for (const auto& [id, spent] : threads_after) {
    if (!threads_earlier.contains(id) && threads_before.contains(id)) {
      others.push_back(spent - threads_before[id]);
    }
  }
  app_lib::commands::audio::stop::stop_audio_capture(slot);
  sim::reset();
  if (sent == 0 || others.size() != 2) {
    std::fprintf(stderr, "the capture sent %zu bytes of events on %zu threads of its own\n", sent,
                 others.size());
    return {};
  }
  return {used, seconds(cycles_after.generation - cycles_before.generation), others[0], others[1],
          seconds(cycles_after.blocks - cycles_before.blocks)};
}

// The floor of the schedule itself: one thread waking at every IO cycle of 512
// frames and one at every 33 ms tick, doing nothing else, each on an absolute
// monotonic deadline. No capture of that schedule can cost less.
double wakeups() {
  auto wake = [](std::chrono::nanoseconds period, double& spent) {
    timespec start{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    const long count = static_cast<long>(kCapture / period);
    for (long i = 0; i < count; ++i) {
      next.tv_nsec += static_cast<long>(period.count());
      next.tv_sec += next.tv_nsec / 1000000000L;
      next.tv_nsec %= 1000000000L;
      while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
      }
    }
    timespec end{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    spent = static_cast<double>(end.tv_sec - start.tv_sec) +
            static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  };
  double io = 0, ticks = 0;
  std::thread cycles(wake, std::chrono::nanoseconds(1'000'000'000LL * kFrames / kRate),
                     std::ref(io));
  std::thread emitter(wake, std::chrono::nanoseconds(33ms), std::ref(ticks));
  cycles.join();
  emitter.join();
  return io + ticks;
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
  // Neither the open nor a write may wait for ever on a cava that never reads
  // (it failed to start, or stalls under load): both are given a time limit.
  const auto open_by = Clock::now() + 10s;
  int out = -1;
  while ((out = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
         Clock::now() < open_by) {
    std::this_thread::sleep_for(10ms);
  }
  auto give_up = [pid] {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1.0;
  };
  if (out < 0) {
    std::fprintf(stderr, "cava did not open its input within 10 s\n");
    return give_up();
  }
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
    // A block is below PIPE_BUF: once the FIFO has room, the write is whole.
    pollfd room{out, POLLOUT, 0};
    ok = ::poll(&room, 1, 2000) == 1 && (room.revents & POLLOUT) != 0 &&
         ::write(out, block.data(), block.size() * 2) == static_cast<ssize_t>(block.size() * 2);
    if (before < 0 && Clock::now() >= measure_from) before = process_cpu(pid);
    next += period;
    std::this_thread::sleep_until(next);
  }
  double after = process_cpu(pid);
  ::close(out);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!ok || before < 0 || after < 0) {
    std::fprintf(stderr, "cava %s\n", ok ? "could not be measured" : "stopped reading its input");
    return -1;
  }
  return after - before;
}

}  // namespace

int main() {
  // A cava that ends early is a failed run, not the end of the bench.
  std::signal(SIGPIPE, SIG_IGN);
  const int runs =
      std::getenv("BENCH_SPECTRUM_RUNS") ? std::atoi(std::getenv("BENCH_SPECTRUM_RUNS")) : 3;
  auto dir = std::filesystem::temp_directory_path() / "quavely-spectrum-bench";
  std::filesystem::create_directories(dir);
  std::vector<Ours> our_runs;
  std::vector<double> cava_runs;
  std::vector<double> floor_runs;
  for (int i = 0; i < runs; ++i) {
    // Alternate, so that drift of the machine falls on both alike.
    if (i % 2 == 0) {
      our_runs.push_back(ours());
      cava_runs.push_back(cava(dir));
      floor_runs.push_back(wakeups());
    } else {
      floor_runs.push_back(wakeups());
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
  std::vector<double> cores;
  for (const auto& run : our_runs) cores.push_back(run.core());
  double a = median(cores), b = median(cava_runs), floor = median(floor_runs);
  std::vector<double> owns;
  for (const auto& run : our_runs) owns.push_back(run.own());
  const double own = median(owns);
  std::printf(
      "spectrum core %6.3f s CPU per 10 s of capture, the simulated system's audio generation "
      "left out (median of %d)\n",
      a, runs);
  std::printf(
      "              %6.3f s with it; the generation %.3f s, timed by the simulation on the IO "
      "thread's CPU clock\n",
      of(&Ours::total), of(&Ours::generation));
  std::printf(
      "              the IO thread %.3f s (its calls of the IO block %.3f s, the rest its "
      "generation and the simulated system's own timing and wake-ups), the emitter %.3f s\n",
      of(&Ours::io), of(&Ours::blocks), of(&Ours::emitter));
  for (std::size_t i = 0; i < our_runs.size(); ++i) {
    std::printf("  run %zu: ours %.3f s (%.3f s with the generation), cava %.3f s, ratio %.3f\n",
                i + 1, our_runs[i].core(), our_runs[i].total, cava_runs[i],
                our_runs[i].core() / cava_runs[i]);
  }
  std::printf(
      "wake-ups      %6.3f s CPU per 10 s of two threads that only wake, one at every IO cycle "
      "of %d frames at %d Hz and one every 33 ms (median of %d): %.3f of cava; ours %.3f of "
      "them\n",
      floor, kFrames, kRate, runs, floor / b, a / floor);
  std::printf("cava          %6.3f s CPU per 10 s of the same rate of noise (median of %d)\n", b,
              runs);
  std::printf(
      "own work      %6.3f s CPU per 10 s: the IO block's calls and the emitter thread, the "
      "simulated system's IO thread left out; ratio %.3f against cava (goal: at most 0.25)\n",
      own, own / b);
  std::printf(
      "ratio         %6.3f against \"cava\": cava 0.7.4, 24 bars, 30 fps, raw output, fed "
      "48 kHz stereo 16-bit through a FIFO (goal: at most 0.3)\n",
      a / b);
  return 0;
}

// Stands in for `osascript` and `swift` in tests: installed under those names,
// it answers each script from the scenario file named by
// QUAVELY_STANDIN_SCENARIO and appends a record of every call to the scenario's
// calls file (one JSON object a line).
//
// Scenario: {"calls": PATH, "rules": [RULE...]}. A rule names its "program",
// and either the exact "script" or a "template" whose placeholders
// (__NAME__) match any text, captured; "when" may require captured values.
// Its "replies" are used one per matching call, the last one repeated:
// {"stdout": TEXT, "stdout_hex": HEX, "stderr": TEXT, "exit": N,
//  "sleep_ms": N, "hang": true, "touch": PATH, "crash": true,
//  "flood": N (that many bytes on standard output, after the rest),
//  "close_output": true (standard output and error go to /dev/null, as a
//  daemon's do, before anything else)}.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;
using Captures = std::vector<std::pair<std::string, std::string>>;

struct Segment {
  bool placeholder;
  std::string text;  // the literal, or the placeholder's name
};

std::vector<Segment> split(std::string_view tmpl) {
  std::vector<Segment> out;
  std::string literal;
  std::size_t i = 0;
  while (i < tmpl.size()) {
    if (tmpl.compare(i, 2, "__") == 0) {
      auto end = tmpl.find("__", i + 2);
      if (end != std::string_view::npos && end > i + 2) {
        auto name = tmpl.substr(i, end + 2 - i);
        bool upper = name[2] != '_';
        for (char c : name.substr(2, name.size() - 4)) {
          upper = upper && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
        }
        if (upper) {
          if (!literal.empty()) out.push_back({false, std::move(literal)});
          literal.clear();
          out.push_back({true, std::string(name)});
          i = end + 2;
          continue;
        }
      }
    }
    literal += tmpl[i++];
  }
  if (!literal.empty()) out.push_back({false, std::move(literal)});
  return out;
}

// The first way, earliest ends first, in which `text` is the template with its holes filled.
bool match(const std::vector<Segment>& segments, std::size_t index, std::string_view text,
           std::size_t pos, Captures& captures) {
  if (index == segments.size()) return pos == text.size();
  const auto& segment = segments[index];
  if (!segment.placeholder) {
    if (text.compare(pos, segment.text.size(), segment.text) != 0) return false;
    return match(segments, index + 1, text, pos + segment.text.size(), captures);
  }
  for (std::size_t end = pos; end <= text.size(); ++end) {
    captures.emplace_back(segment.text, std::string(text.substr(pos, end - pos)));
    if (match(segments, index + 1, text, end, captures)) return true;
    captures.pop_back();
  }
  return false;
}

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string_view base_name(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program(base_name(argv[0]));
  std::vector<std::string> args(argv + 1, argv + argc);
  const char* scenario_path = std::getenv("QUAVELY_STANDIN_SCENARIO");
  if (scenario_path == nullptr) {
    std::fprintf(stderr, "%s stand-in: QUAVELY_STANDIN_SCENARIO is not set\n", program.c_str());
    return 125;
  }
  Json scenario = Json::parse(read_all(scenario_path), nullptr, false);
  if (!scenario.is_object()) {
    std::fprintf(stderr, "%s stand-in: unreadable scenario %s\n", program.c_str(), scenario_path);
    return 125;
  }

  std::string script;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-e") {
      script = args[i + 1];
      break;
    }
  }

  int rule_index = -1;
  Captures captures;
  const Json rules = scenario.value("rules", Json::array());
  for (std::size_t i = 0; i < rules.size() && rule_index < 0; ++i) {
    const Json& rule = rules[i];
    if (rule.value("program", "") != program) continue;
    Captures found;
    if (rule.contains("script")) {
      if (rule["script"].get<std::string>() != script) continue;
    } else if (rule.contains("template")) {
      if (!match(split(rule["template"].get<std::string>()), 0, script, 0, found)) continue;
    } else {
      continue;
    }
    bool wanted = true;
    const Json when = rule.value("when", Json::object());
    for (const auto& [name, value] : when.items()) {
      bool seen = false;
      for (const auto& [key, captured] : found) seen = seen || (key == name && captured == value);
      wanted = wanted && seen;
    }
    if (!wanted) continue;
    rule_index = static_cast<int>(i);
    captures = std::move(found);
  }

  // The record goes out first, so that a test sees a call that then hangs.
  std::size_t earlier = 0;
  const std::string calls_path = scenario.value("calls", "");
  if (!calls_path.empty()) {
    int fd = ::open(calls_path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX);
      std::istringstream lines(read_all(calls_path.c_str()));
      for (std::string line; std::getline(lines, line);) {
        Json call = Json::parse(line, nullptr, false);
        if (call.is_object() && call.value("rule", -1) == rule_index) ++earlier;
      }
      Json record = {{"program", program},
                     {"args", args},
                     {"rule", rule_index},
                     {"captures", Json::object()},
                     {"pid", static_cast<int>(::getpid())}};
      for (const auto& [name, value] : captures) record["captures"][name] = value;
      write_all(fd, record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
      ::flock(fd, LOCK_UN);
      ::close(fd);
    }
  }

  if (rule_index < 0) {
    std::fprintf(stderr, "%s stand-in: no rule for this script\n", program.c_str());
    return 1;
  }
  const Json replies = rules[rule_index].value("replies", Json::array({Json::object()}));
  const Json reply =
      replies.empty() ? Json::object() : replies[std::min(earlier, replies.size() - 1)];

  if (reply.value("close_output", false)) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  const auto flood = reply.value("flood", std::size_t{0});
  if (reply.value("hang", false) && flood == 0) {
    for (;;) ::pause();
  }
  if (int ms = reply.value("sleep_ms", 0); ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  if (reply.contains("stdout")) write_all(STDOUT_FILENO, reply["stdout"].get<std::string>());
  if (reply.contains("stdout_hex"))
    write_all(STDOUT_FILENO, from_hex(reply["stdout_hex"].get<std::string>()));
  for (std::size_t left = flood; left > 0;) {
    const std::string chunk(std::min<std::size_t>(left, 65536), 'x');
    write_all(STDOUT_FILENO, chunk);
    left -= chunk.size();
  }
  if (reply.value("hang", false)) {
    for (;;) ::pause();
  }
  if (reply.contains("stderr")) write_all(STDERR_FILENO, reply["stderr"].get<std::string>());
  if (reply.contains("touch")) std::ofstream(reply["touch"].get<std::string>()) << "done\n";
  if (reply.value("crash", false)) {
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
  }
  return reply.value("exit", 0);
}

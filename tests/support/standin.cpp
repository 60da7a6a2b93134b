#include "support/standin.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace test {

app_lib::runtime::Json Answer::to_json() const {
  app_lib::runtime::Json json = {
      {"stdout", out}, {"stderr", err},  {"exit", exit},   {"sleep_ms", sleep_ms},
      {"hang", hang},  {"crash", crash}, {"flood", flood}, {"close_output", close_output}};
  // The two optional fields are left out of the JSON when unset, not written as null.
  if (out_hex) json["stdout_hex"] = *out_hex;
  if (touch) json["touch"] = touch->string();
  return json;
}

Answer Answer::with_err(std::string text) const {
  Answer a = *this;
  a.err = std::move(text);
  return a;
}

Answer Answer::with_exit(int status) const {
  Answer a = *this;
  a.exit = status;
  return a;
}

Answer Answer::with_sleep(int ms) const {
  Answer a = *this;
  a.sleep_ms = ms;
  return a;
}

Answer Answer::with_touch(std::filesystem::path path) const {
  Answer a = *this;
  a.touch = std::move(path);
  return a;
}

Answer Answer::with_crash() const {
  Answer a = *this;
  a.crash = true;
  return a;
}

Answer Answer::with_flood(std::size_t bytes) const {
  Answer a = *this;
  a.flood = bytes;
  return a;
}

Answer Answer::with_output_closed() const {
  Answer a = *this;
  a.close_output = true;
  return a;
}

Answer prints(std::string out) {
  Answer a;
  a.out = std::move(out);
  return a;
}

Answer prints_hex(std::string hex) {
  Answer a;
  a.out_hex = std::move(hex);
  return a;
}

Answer silent() {
  return Answer();
}

Answer hangs() {
  Answer a;
  a.hang = true;
  return a;
}

std::filesystem::path standin_program() {
  return QUAVELY_STANDIN_BIN;
}

StandIns::StandIns() {
  for (const char* name : {"osascript", "swift"}) {
    std::filesystem::create_symlink(standin_program(), dir() / name);
  }
  const char* old = std::getenv("PATH");
  // The old PATH stays behind the new folder so that other programs are still found. Without an
  // old PATH no colon is added, since an empty entry would mean the current folder.
  path_.emplace("PATH", dir().string() + (old ? std::string(":") + old : std::string()));
  scenario_.emplace("QUAVELY_STANDIN_SCENARIO", (dir() / "scenario.json").string());
  // Writes a scenario without rules, so the file named in the environment exists before the first
  // rule is added.
  save();
}

int StandIns::on_script(const std::string& program, std::string_view script,
                        std::vector<Answer> answers) {
  app_lib::runtime::Json replies = app_lib::runtime::Json::array();
  for (const auto& a : answers) replies.push_back(a.to_json());
  rules_.push_back({{"program", program}, {"script", script}, {"replies", replies}});
  save();
  // The index is the rule's place in the array: the first rule added returns 0, the second 1,
  // whichever of the two methods added it.
  return static_cast<int>(rules_.size()) - 1;
}

int StandIns::on_template(const std::string& program, std::string_view tmpl,
                          std::vector<Answer> answers, std::map<std::string, std::string> when) {
  app_lib::runtime::Json replies = app_lib::runtime::Json::array();
  for (const auto& a : answers) replies.push_back(a.to_json());
  rules_.push_back(
      {{"program", program}, {"template", tmpl}, {"when", when}, {"replies", replies}});
  save();
  return static_cast<int>(rules_.size()) - 1;
}

void StandIns::save() const {
  app_lib::runtime::Json scenario = {{"calls", (dir() / "calls.jsonl").string()},
                                     {"rules", rules_}};
  // The text goes to a second file that is then renamed over the first, so a program starting at
  // that moment reads the whole old scenario or the whole new one, not a part.
  write_file(dir() / "scenario.json.tmp", app_lib::runtime::to_text(scenario));
  std::filesystem::rename(dir() / "scenario.json.tmp", dir() / "scenario.json");
}

std::vector<Call> StandIns::calls() const {
  std::vector<Call> out;
  // Before the first call there is no calls.jsonl; it then reads as empty text and the result is
  // an empty list.
  std::istringstream lines(read_file(dir() / "calls.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    // With exceptions turned off, a line that is not complete JSON parses to a discarded value,
    // which is no object and is skipped.
    auto json = app_lib::runtime::Json::parse(line, nullptr, false);
    if (!json.is_object()) continue;
    Call call{json.value("program", ""), json.value("args", std::vector<std::string>{}),
              json.value("rule", -1), json.value("captures", std::map<std::string, std::string>{}),
              json.value("pid", 0)};
    out.push_back(std::move(call));
  }
  return out;
}

std::vector<Call> StandIns::calls(int rule) const {
  std::vector<Call> out;
  for (auto& call : calls()) {
    if (call.rule == rule) out.push_back(std::move(call));
  }
  return out;
}

// dir_ is declared before path_, so the folder exists when PATH is pointed at it, and PATH is
// restored before the folder goes.
NoScriptPrograms::NoScriptPrograms() : path_("PATH", dir_.path().string()) {}

bool reaped(int pid) {
  // Linux keeps the /proc entry of an ended process until its parent has waited for it, so a
  // zombie's stat file still opens and gives false.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  return !stat.good();
}

}  // namespace test

#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/json.hpp"
#include "support/fixtures.hpp"

namespace test {

// What the stand-in does for one call.
struct Answer {
  std::string out;                     // printed on standard output
  std::optional<std::string> out_hex;  // raw bytes, printed after `out`
  std::string err;                     // printed on standard error
  int exit = 0;
  int sleep_ms = 0;                            // before anything is printed
  bool hang = false;                           // never ends by itself
  bool crash = false;                          // dies of SIGSEGV after printing
  std::optional<std::filesystem::path> touch;  // written once it has printed
  std::size_t flood = 0;                       // bytes of output after `out`, before a hang
  bool close_output = false;                   // output to /dev/null first, as a daemon does

  Answer with_err(std::string text) const;
  Answer with_exit(int status) const;
  Answer with_sleep(int ms) const;
  Answer with_touch(std::filesystem::path path) const;
  Answer with_crash() const;
  Answer with_flood(std::size_t bytes) const;
  Answer with_output_closed() const;
  app_lib::runtime::Json to_json() const;
};

Answer prints(std::string out);
Answer prints_hex(std::string hex);
Answer silent();
Answer hangs();

// One recorded call of `osascript` or `swift`.
struct Call {
  std::string program;
  std::vector<std::string> args;
  int rule = -1;  // the rule that answered, -1 for none
  std::map<std::string, std::string> captures;
  int pid = 0;
};

// The stand-in installed as `osascript` and `swift` in a folder put first on
// PATH, answering from a scenario this object writes.
class StandIns {
 public:
  StandIns();

  // Answers calls whose script is exactly `script`; the answers are used one
  // per call, the last one repeated. Returns the rule's index.
  int on_script(const std::string& program, std::string_view script, std::vector<Answer> answers);
  // Answers calls whose script is `tmpl` with its placeholders filled; `when`
  // requires captured values.
  int on_template(const std::string& program, std::string_view tmpl, std::vector<Answer> answers,
                  std::map<std::string, std::string> when = {});

  std::vector<Call> calls() const;
  std::vector<Call> calls(int rule) const;
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  void save() const;
  TempDir dir_;
  std::optional<ScopedEnv> path_, scenario_;
  app_lib::runtime::Json rules_ = app_lib::runtime::Json::array();
};

// PATH holding only an empty folder: no script program can be started.
class NoScriptPrograms {
 public:
  NoScriptPrograms();

 private:
  TempDir dir_;
  ScopedEnv path_;
};

// Whether `pid` is gone for good: neither running nor left as a zombie.
bool reaped(int pid);

// The stand-in program's path, as built.
std::filesystem::path standin_program();

}  // namespace test

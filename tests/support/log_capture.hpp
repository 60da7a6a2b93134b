/*
 * Declares an object that collects log records for tests to read back, whole or as the messages of
 * one target.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

namespace test {

struct LogRecord {
  // The spdlog logger's name, which messages() compares exactly.
  std::string target;
  spdlog::level::level_enum level;
  std::string message;
};

// Captures every log record while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<LogRecord> records() const;
  std::vector<std::string> messages(const std::string& target) const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace test

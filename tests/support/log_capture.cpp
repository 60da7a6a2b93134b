/*
 * Records log messages in memory by registering an spdlog sink for as long as a LogCapture lives.
 * Writers and readers share the sink's mutex, and readers get copies.
 */
#include "support/log_capture.hpp"

#include "runtime/log.hpp"

namespace test {

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogRecord> copy() {
    std::lock_guard lock(mutex_);
    return records_;
  }

 protected:
  // base_sink calls this with mutex_ already held, so it must not lock again. Logger name and
  // payload are views that end with the call, hence the copies.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    records_.push_back({std::string(msg.logger_name.begin(), msg.logger_name.end()), msg.level,
                        std::string(msg.payload.begin(), msg.payload.end())});
  }
  void flush_() override {}

 private:
  std::vector<LogRecord> records_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
  app_lib::runtime::log::add_sink(sink_);
}

LogCapture::~LogCapture() {
  app_lib::runtime::log::remove_sink(sink_);
}

std::vector<LogRecord> LogCapture::records() const {
  return sink_->copy();
}

std::vector<std::string> LogCapture::messages(const std::string& target) const {
  std::vector<std::string> out;
  for (const auto& r : sink_->copy()) {
    if (r.target == target) out.push_back(r.message);
  }
  return out;
}

}  // namespace test

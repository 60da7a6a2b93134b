#include "lib/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <pthread.h>

namespace app_lib {
namespace {

struct Job {
  const ContextBuilder* build;
  std::optional<std::expected<shell::Context, std::string>> result;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  job->result = (*job->build)();
  return nullptr;
}

}  // namespace

shell::Context build_context_on_thread(const ContextBuilder& build, std::size_t stack_size) {
  Job job{&build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.result->has_value()) {
    std::fprintf(stderr, "failed to create the generated application context: %s\n",
                 job.result->error().c_str());
    std::exit(101);
  }
  return std::move(**job.result);
}

}  // namespace app_lib

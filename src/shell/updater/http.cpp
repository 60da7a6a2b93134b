/*
 * Makes the updater's HTTP requests through libcurl, one into memory and one into a file. Both
 * first pass through the same set-up, which checks the address against the policy and applies the
 * time-outs, redirect rules and TLS checks. libcurl then hands the body piece by piece to a write
 * callback, whose sink enforces the size cap and records why it stopped. After the transfer the
 * sink is consulted before libcurl's own code, because a stop by the callback looks to libcurl
 * like a plain write error.
 */
#include "shell/updater/http.hpp"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

namespace app_lib::shell::updater::http {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool global_init() {
  // The static runs the start-up once, even with several threads calling, and keeps the result: a
  // failed start is not tried again.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

std::expected<std::pair<std::string, std::string>, std::string> scheme_and_host(
    std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  std::string text(url);
  // libcurl's own parser splits the address, so the policy check and the transfer read it alike.
  // With flags 0 no scheme is guessed: `host/path` is an error here, not an http address.
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return std::unexpected(fmt::format("`{}` is not a valid address", text));
  }
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(handle.get(), CURLUPART_HOST, &host, 0);
  // The parts are copied before libcurl's strings are freed. A part that could not be read stays
  // null and becomes empty text, which matches no allowed scheme.
  std::pair<std::string, std::string> out{scheme ? scheme : "", host ? host : ""};
  curl_free(scheme);
  curl_free(host);
  return out;
}

// Common settings of both requests.
std::expected<std::unique_ptr<CURL, CurlDeleter>, std::string> easy(const UrlPolicy& policy,
                                                                    const Limits& limits,
                                                                    const std::string& url,
                                                                    const std::string& agent,
                                                                    std::chrono::seconds total) {
  if (!global_init()) return std::unexpected(std::string("the HTTP client did not start"));
  if (auto allowed = check_url(policy, url); !allowed) return std::unexpected(allowed.error());
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("the HTTP client did not start"));
  CURL* c = curl.get();
  // The same list governs the first request and its redirects. Without the redirect option, an
  // https address could lead on to a plain http one under the default policy.
  const char* protocols = policy.allow_loopback_http ? "http,https" : "https";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(total.count()));
  // Works with the next time option: under 1024 bytes a second for `stall_timeout` ends the
  // transfer. A steady 2 KiB/s passes this test and is bounded by the total time alone.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_timeout.count()));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  return curl;
}

// `detail` must start as an empty string, since libcurl may leave it untouched; the general text
// for the code is used then.
std::string failure(CURLcode code, const char* detail) {
  return fmt::format("the request failed: {}",
                     detail[0] != '\0' ? detail : curl_easy_strerror(code));
}

struct AnswerSink {
  std::string body;
  std::uint64_t cap;
  bool too_big = false;
};

size_t write_answer(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<AnswerSink*>(user);
  size_t n = size * count;
  // Tested before appending, so the body stays within the cap. With a cap of 1048576 and 1048000
  // bytes held, a piece of 1000 would make 1049000 and is refused. Returning 0 for a piece that
  // has bytes makes libcurl abort the transfer.
  if (sink->body.size() + n > sink->cap) {
    sink->too_big = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

constexpr std::size_t kChunk = 1 << 20;

// State of one package download, shared between the write callback and `download`. The handle,
// file and events are borrowed and must outlive the transfer. `written` counts towards the cap,
// `unreported` towards the next progress event.
struct PackageSink {
  CURL* curl;
  std::FILE* file;
  const DownloadEvents* events;
  std::uint64_t cap;
  std::uint64_t written = 0;
  std::size_t unreported = 0;
  bool started = false;
  long status = 0;
  std::string error;
  int write_errno = 0;  // set when the file could not be written

  // False when the download must stop (a status other than 200, a size over the cap).
  bool start() {
    // The flag is set even when the checks below refuse the answer, so a second call would return
    // true. Callers must look at `error` before calling again, as `download` does.
    if (started) return true;
    started = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      error = fmt::format("the package download answered status {}", status);
      return false;
    }
    // -1 stands for a length the server did not give; it passes the cap test and is reported as an
    // empty optional.
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0 && static_cast<std::uint64_t>(length) > cap) {
      error = fmt::format("the package is larger than {} bytes", cap);
      return false;
    }
    if (events->started) {
      events->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    }
    return true;
  }

  void report() {
    // Nothing pending means no event, so a body that ends exactly on a report does not cause an
    // extra one of 0 bytes.
    if (unreported > 0 && events->chunk) events->chunk(unreported);
    unreported = 0;
  }
};

size_t write_package(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<PackageSink*>(user);
  size_t n = size * count;
  if (!sink->start()) return 0;
  // The announced length may be absent, so the cap is also kept against the bytes that really
  // arrive.
  if (sink->written + n > sink->cap) {
    sink->error = fmt::format("the package is larger than {} bytes", sink->cap);
    return 0;
  }
  if (std::fwrite(data, 1, n, sink->file) != n) {
    // errno is saved at once, before the steps that follow can change it; `download` later uses it
    // to tell a full disk from other failures.
    sink->write_errno = errno;
    sink->error = "the package cannot be written to the disk";
    return 0;
  }
  sink->written += n;
  // One progress event per MiB: each one is a round trip into the page.
  sink->unreported += n;
  // Four pieces of 262144 bytes add up to 1048576 and cause one event. The count covers whole
  // pieces, so an event can report somewhat more than a MiB.
  if (sink->unreported >= kChunk) sink->report();
  return n;
}

}  // namespace

bool is_loopback_http(std::string_view url) {
  auto parts = scheme_and_host(url);
  if (!parts || parts->first != "http") return false;
  const auto& host = parts->second;
  // An IPv6 host comes out of the parser in its brackets, hence the bracketed form.
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  in_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

std::expected<void, std::string> check_url(const UrlPolicy& policy, std::string_view url) {
  auto parts = scheme_and_host(url);
  if (!parts) return std::unexpected(parts.error());
  if (parts->first == "https") return {};
  if (policy.allow_loopback_http && is_loopback_http(url)) return {};
  return std::unexpected(fmt::format("the updater only uses https addresses, not `{}`", url));
}

// Any HTTP status counts as success here and is returned with its body; judging it is left to the
// caller.
std::expected<Answer, std::string> get(const UrlPolicy& policy, const Limits& limits,
                                       const std::string& url, const std::string& user_agent) {
  auto curl = easy(policy, limits, url, user_agent, limits.answer_timeout);
  if (!curl) return std::unexpected(curl.error());
  CURL* c = curl->get();
  AnswerSink sink{{}, limits.max_answer_bytes};
  char detail[CURL_ERROR_SIZE] = "";
  curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_answer);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode code = curl_easy_perform(c);
  // libcurl does not copy the header list, so it is freed after the transfer and not before.
  curl_slist_free_all(headers);
  if (sink.too_big) {
    return std::unexpected(fmt::format("the answer is larger than {} bytes", sink.cap));
  }
  if (code != CURLE_OK) return std::unexpected(failure(code, detail));
  Answer answer;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(sink.body);
  return answer;
}

std::expected<void, Failure> download(const UrlPolicy& policy, const Limits& limits,
                                      const std::string& url, const std::string& user_agent,
                                      const std::filesystem::path& file,
                                      const DownloadEvents& events) {
  auto failed = [](std::string message) {
    return std::unexpected(Failure{FailureKind::download, std::move(message)});
  };
  auto unwritable = [](int error) {
    return std::unexpected(Failure{kind_of_write_error(error, FailureKind::install),
                                   "the package cannot be written to the disk"});
  };
  auto curl = easy(policy, limits, url, user_agent, limits.download_timeout);
  if (!curl) return failed(curl.error());
  // Mode `x` refuses a file that already exists, so nothing is overwritten, and this shows before
  // any network traffic.
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wbx"));
  if (!out) return unwritable(errno);
  CURL* c = curl->get();
  PackageSink sink{c, out.get(), &events, limits.max_package_bytes, 0, 0, false, 0, {}, 0};
  char detail[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_package);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // Fewer, larger chunks: each one is a progress event in the page.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_package_bytes));
  CURLcode code = curl_easy_perform(c);
  // The order goes from the most exact reason to the least: the disk error, the sink's own text,
  // then libcurl's code.
  if (sink.write_errno != 0) return unwritable(sink.write_errno);
  if (!sink.error.empty()) return failed(sink.error);
  if (code == CURLE_FILESIZE_EXCEEDED) {
    return failed(fmt::format("the package is larger than {} bytes", sink.cap));
  }
  if (code != CURLE_OK) return failed(failure(code, detail));
  // An empty body never reached the write callback.
  if (!sink.start()) return failed(sink.error);
  sink.report();
  // The last bytes may still sit in the stdio buffer. Flushing here brings out a full disk while
  // it can still be reported; the closer ignores the result of fclose.
  if (std::fflush(out.get()) != 0 || std::ferror(out.get())) return unwritable(errno);
  return {};
}

}  // namespace app_lib::shell::updater::http

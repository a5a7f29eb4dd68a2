// The local origin's requests as the Windows backend answers them (local_requests.h): read on
// this thread, answered on the system's thread pool, delivered back here. Memory that runs out
// while a request is answered is made to happen once on a pool thread, as the Linux tests do
// with a preloaded allocator: that request gets 500 with the cause, the program goes on, and the
// next request is answered as usual. Each failure also writes one report line on standard
// error, which the driver checks.
//
// Built for Windows and run under Wine; one line per check, exit status 0 when all pass.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "asset_table.h"
#include "bridge/commands.h"
#include "common/check.h"
#include "origin.h"
#include "platform/win32/message_wait.h"
#include "platform/win32/webview2/local_requests.h"

namespace {

std::atomic<bool> g_failOnPool{false};
DWORD g_mainThread = 0;

}  // namespace

// The program's allocator: the first allocation on a thread other than the main one, once
// asked for, fails as it would when memory runs out.
void* operator new(std::size_t size) {
  if (g_mainThread != 0 && GetCurrentThreadId() != g_mainThread && g_failOnPool.exchange(false))
    throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using korvinel::Response;
using korvinel::tests::check;
using namespace korvinel::webview2;

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string header(const Response& response, std::string_view name) {
  for (const korvinel::HeaderLine& line : response.headers)
    if (line.name == name) return line.value;
  return {};
}

// One request through the pool and back, waited for while this thread's messages flow.
std::optional<Response> answer(WorkerQueue& queue, std::shared_ptr<const LocalAnswers> answers,
                               const std::string& url) {
  std::optional<Response> delivered;
  LocalRequest request;
  request.target = LocalRequest::Target::PageStore;
  request.url = url;
  auto job = makeRequestJob([&delivered](ICoreWebView2WebResourceRequestedEventArgs*,
                                         const Response& response) { delivered = response; },
                            std::move(answers), std::move(request), nullptr, nullptr);
  if (job) job = queue.submit(std::move(job));
  check(!job, "the pool takes the request");
  // Generous: the machine may be loaded.
  for (int waited = 0; !delivered && waited < 600; ++waited)
    (void)korvinel::win32::dispatchFor(std::chrono::milliseconds(100));
  return delivered;
}

}  // namespace

int main() {
  g_mainThread = GetCurrentThreadId();
  auto queue = WorkerQueue::create();
  auto commands = korvinel::bridge::registerBuiltinCommands();
  if (!queue || !commands) {
    check(false, "the queue and the commands are made");
    return korvinel::tests::verdict();
  }
  static const korvinel::PermissionGrant grant;
  const std::string origin = korvinel::localOrigin(korvinel::UrlForm::HttpLocalhost);
  auto answers = std::make_shared<const LocalAnswers>(
      LocalAnswers{korvinel::PageStore(korvinel::builtinAssets(), origin),
                   korvinel::bridge::Endpoint(commands.value(), grant, "key",
                                              korvinel::UrlForm::HttpLocalhost)});

  struct Row {
    const char* name;
    bool failOnPool;
    int status;
    std::string bodyStart;
  };
  const Row rows[] = {
      {"memory runs out while the page is answered", true, 500,
       "the request could not be answered: std::bad_alloc"},
      {"the next request is answered as usual", false, 200, "<!doctype html>"},
  };
  for (const Row& row : rows) {
    g_failOnPool = row.failOnPool;
    const std::optional<Response> response = answer(*queue.value(), answers, origin + "/");
    check(response.has_value(), std::string(row.name) + ": an answer comes back");
    if (!response) continue;
    check(response->status == row.status,
          std::string(row.name) + ": status " + std::to_string(response->status));
    const std::string body = text(response->body);
    check(body.starts_with(row.bodyStart), std::string(row.name) + ": body " + body.substr(0, 80));
    check(header(*response, "Access-Control-Allow-Origin") == origin,
          std::string(row.name) + ": readable by the local origin only");
  }
  return korvinel::tests::verdict();
}

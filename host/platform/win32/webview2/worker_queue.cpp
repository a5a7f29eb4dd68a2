#include "worker_queue.h"

#include "../system.h"

namespace korvinel::webview2 {

namespace {

constexpr wchar_t kWindowClass[] = L"KorvinelWorkerResults";

// Carries a finished job to the queue's window; lParam is the job, owned by the message.
constexpr UINT kJobFinished = WM_APP + 0x40;

struct Delivery {
  HWND window;
  std::unique_ptr<WorkerQueue::Job> job;
};

void CALLBACK runDelivery(PTP_CALLBACK_INSTANCE, void* context) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(context));
  delivery->job->run();
  WorkerQueue::Job* job = delivery->job.release();
  // A full message queue (10,000 posted messages) refuses for a moment; only a window that is
  // gone refuses for good.
  while (!PostMessageW(delivery->window, kJobFinished, 0, reinterpret_cast<LPARAM>(job))) {
    if (!IsWindow(delivery->window)) {
      job->abandon();
      delete job;
      return;
    }
    Sleep(10);
  }
}

}  // namespace

Result<std::unique_ptr<WorkerQueue>> WorkerQueue::create() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = windowProc;
  type.hInstance = instance;
  type.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return Error{"cannot register the worker results' window class: " +
                 win32::systemErrorText(GetLastError())};
  HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                instance, nullptr);
  if (!window)
    return Error{"cannot create the worker results' window: " +
                 win32::systemErrorText(GetLastError())};
  return std::unique_ptr<WorkerQueue>(new WorkerQueue(window));
}

WorkerQueue::~WorkerQueue() {
  // Results already posted would be discarded with the window, and their jobs lost with them.
  MSG message;
  while (PeekMessageW(&message, m_window, kJobFinished, kJobFinished, PM_REMOVE))
    delete reinterpret_cast<Job*>(message.lParam);
  DestroyWindow(m_window);
}

std::unique_ptr<WorkerQueue::Job> WorkerQueue::submit(std::unique_ptr<Job> job) {
  auto delivery = std::make_unique<Delivery>(Delivery{m_window, std::move(job)});
  if (!TrySubmitThreadpoolCallback(runDelivery, delivery.get(), nullptr))
    return std::move(delivery->job);
  delivery.release();  // the callback owns it now
  return nullptr;
}

LRESULT CALLBACK WorkerQueue::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kJobFinished) {
    std::unique_ptr<Job> job(reinterpret_cast<Job*>(lParam));
    job->finish();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace korvinel::webview2

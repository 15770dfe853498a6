#include "desktop/desktop_thread.h"

#include <windows.h>
#include <objbase.h>

#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include "server/system/last_error_win32.h"

namespace kitbay {
namespace {

constexpr UINT wm_run_jobs = WM_APP + 1;
constexpr const wchar_t* window_class = L"KitbayDesktopThread";

thread_local HWND this_thread_window = nullptr;

}  // namespace

struct DesktopThread::Loop {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    HWND window = nullptr;
    // The shell and COM pump messages while they wait (a consent prompt):
    // a job posted meanwhile waits for the one running, never runs inside it.
    bool running = false;
    std::thread thread;

    std::function<void()> next_job() {
        std::lock_guard<std::mutex> lock(mutex);
        if (jobs.empty()) return nullptr;
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        return job;
    }

    void run_jobs() {
        if (running) return;
        running = true;
        while (std::function<void()> job = next_job()) job();
        running = false;
        bool stop = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = stopping;
        }
        if (stop) ::PostQuitMessage(0);
    }

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == wm_run_jobs) {
            reinterpret_cast<Loop*>(::GetWindowLongPtrW(window, GWLP_USERDATA))->run_jobs();
            return 0;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    HWND make_window() {
        WNDCLASSEXW definition{};
        definition.cbSize = sizeof definition;
        definition.lpfnWndProc = &Loop::window_proc;
        definition.hInstance = ::GetModuleHandleW(nullptr);
        definition.lpszClassName = window_class;
        // Every desktop of the process (tests make several) shares the one class.
        if (!::RegisterClassExW(&definition) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            throw_last_error("register the desktop window class");
        HWND made = ::CreateWindowExW(0, window_class, L"Kitbay", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      definition.hInstance, nullptr);
        if (!made) throw_last_error("create the desktop window");
        ::SetWindowLongPtrW(made, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return made;
    }

    void run(std::promise<void>& started) {
        // The shell's handlers and the clipboard are COM objects that expect an apartment thread.
        const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        try {
            HWND made = make_window();
            {
                std::lock_guard<std::mutex> lock(mutex);
                window = made;
            }
            this_thread_window = made;
            started.set_value();
        } catch (...) {
            if (SUCCEEDED(com)) ::CoUninitialize();
            started.set_exception(std::current_exception());
            return;
        }
        MSG message{};
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        this_thread_window = nullptr;
        ::DestroyWindow(window);
        if (SUCCEEDED(com)) ::CoUninitialize();
    }

    void wake() { ::PostMessageW(window, wm_run_jobs, 0, 0); }
};

DesktopThread::DesktopThread() : loop_(std::make_unique<Loop>()) {
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    loop_->thread = std::thread([loop = loop_.get(), &started] { loop->run(started); });
    try {
        ready.get();
    } catch (...) {
        loop_->thread.join();
        throw;
    }
}

DesktopThread::~DesktopThread() { stop(); }

void DesktopThread::stop() {
    if (!loop_->thread.joinable()) return;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(loop_->mutex);
        loop_->stopping = true;
        dropped.swap(loop_->jobs);
    }
    loop_->wake();
    loop_->thread.join();
}

void DesktopThread::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(loop_->mutex);
        if (loop_->stopping) return;
        loop_->jobs.push_back(std::move(job));
    }
    loop_->wake();
}

Handle desktop_thread_window() { return reinterpret_cast<Handle>(this_thread_window); }

}  // namespace kitbay

#include "desktop/desktop_thread.h"

#include <windows.h>
#include <objbase.h>

#include <exception>
#include <future>

#include "desktop/desktop_thread_loop.h"
#include "server/system/last_error_win32.h"

namespace kitbay {
namespace {

constexpr UINT wm_run_jobs = WM_APP + 1;
constexpr const wchar_t* window_class = L"KitbayDesktopThread";

thread_local HWND this_thread_window = nullptr;

// Jobs run from the message loop, woken by a message to the thread's window.
class WindowLoop final : public DesktopLoop {
public:
    // window_ is set before `started`, which start_desktop_loop waits for.
    void wake() override { ::PostMessageW(window_, wm_run_jobs, 0, 0); }

    void run(std::promise<void>& started) {
        // The shell's handlers and the clipboard are COM objects that expect an apartment thread.
        const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        try {
            window_ = make_window();
            this_thread_window = window_;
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
        ::DestroyWindow(window_);
        if (SUCCEEDED(com)) ::CoUninitialize();
    }

private:
    void run_jobs() {
        if (running_) return;
        running_ = true;
        while (std::function<void()> job = jobs.take()) job();
        running_ = false;
        if (jobs.closed()) ::PostQuitMessage(0);
    }

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == wm_run_jobs) {
            reinterpret_cast<WindowLoop*>(::GetWindowLongPtrW(window, GWLP_USERDATA))->run_jobs();
            return 0;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    HWND make_window() {
        WNDCLASSEXW definition{};
        definition.cbSize = sizeof definition;
        definition.lpfnWndProc = &WindowLoop::window_proc;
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

    HWND window_ = nullptr;
    // The shell and COM pump messages while they wait (a consent prompt):
    // a job posted meanwhile waits for the one running, never runs inside it.
    bool running_ = false;
};

}  // namespace

std::unique_ptr<DesktopLoop> start_desktop_loop() {
    auto loop = std::make_unique<WindowLoop>();
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    loop->thread = std::thread([loop = loop.get(), &started] { loop->run(started); });
    try {
        ready.get();
    } catch (...) {
        loop->thread.join();
        throw;
    }
    return loop;
}

Handle desktop_thread_window() { return reinterpret_cast<Handle>(this_thread_window); }

}  // namespace kitbay

#pragma once

// A program with a window, started in this test's X server as a process of its own and
// watched from outside, as a window manager would (Xlib stays in extracted_window.cpp, whose
// macros clash with C++ headers).

#include <sys/types.h>

#include <filesystem>

namespace tessvarn_test {

class ExtractedWindow {
  public:
    /// Starts `program` without arguments, in this process's session.
    explicit ExtractedWindow(const std::filesystem::path& program);
    /// Ends the program and every process it started, and reaps those that come to this one.
    ~ExtractedWindow();
    ExtractedWindow(const ExtractedWindow&) = delete;
    ExtractedWindow& operator=(const ExtractedWindow&) = delete;

    pid_t Pid() const { return m_pid; }

    /// Whether the program's top-level window (the mapped one whose _NET_WM_PID is the
    /// program's) is shown; remembers it.
    bool Shown();

    /// Gives the keyboard to the shown window: the pointer over it (without a window manager
    /// the X server gives the keyboard to the window under the pointer) and the input focus.
    void Focus();

  private:
    pid_t m_pid = 0;
    void* m_display = nullptr;
    unsigned long m_window = 0;
};

}  // namespace tessvarn_test

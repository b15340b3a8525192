#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/window.h>

#include <chrono>
#include <functional>
#include <string>

#include "window/form1.h"

namespace window_test {

/// Runs the event loop for about `ms` milliseconds, so that X events reach the controls.
void Pump(int ms = 50);

/// Runs the event loop until `done` holds or `timeout_ms` passes; returns `done()`.
bool WaitFor(const std::function<bool()>& done, int timeout_ms = 5000);

/// The descendant of `root` named `name`, as the type it is expected to have (nullptr when
/// there is none or it is of another type).
template <typename T>
T* Find(wxWindow* root, const char* name) {
    return dynamic_cast<T*>(root->FindWindow(wxString::FromUTF8(name)));
}

/// UTF-8 of a wxString, for readable failure messages.
inline std::string U8(const wxString& s) { return s.utf8_string(); }

/// A shown Form1 with the pointer over it, so that the X server gives it the keyboard, and the
/// focus where the window put it at start.
class Form1Test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    wxWindow* Control(const char* name) const;

    window::Form1* m_form = nullptr;
};

}  // namespace window_test

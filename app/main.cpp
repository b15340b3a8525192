// The program's entry: creates the main window, shows it and runs the event loop until the
// window is closed. It reads no arguments and starts nothing else.
#include <wx/app.h>

#include "window/form1.h"

namespace {

class TessvarnApp : public wxApp {
  public:
    bool OnInit() override {
        // wxApp::OnInit would parse the command line; the program takes no arguments.
        (new window::Form1())->Show();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP(TessvarnApp);

// The program's entry: creates the main window, shows it and runs the event loop until the
// window is closed. The only arguments it knows are --help and --version, which it answers
// before the window toolkit starts; without arguments main() does what wxIMPLEMENT_APP's would.
#include <wx/app.h>
#include <wx/log.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "i18n/messages.h"
#include "window/form1.h"

#ifndef TESSVARN_VERSION
#error "TESSVARN_VERSION must be defined by the build"
#endif

namespace {

// The help, paragraph by paragraph, each one message of the catalogue; printed with a blank
// line between paragraphs. The window's captions are its own Chinese texts in every language.
constexpr const char* kHelp[] = {
    // TRANSLATORS: the help of the window program, one paragraph per message. Options are
    // typed as they stand; 普通下载, 网页地址 and 解析 are the window's own captions.
    N_("Usage: tessvarn\n"
       "  or:  tessvarn --help | --version"),
    N_("Opens the Tessvarn window. A direct download address typed or pasted into\n"
       "普通下载 gives its Thunder, FlashGet and QQDL links at once; a netdisk share\n"
       "page's address in 网页地址 is resolved by 解析 into its direct download address.\n"
       "The window reads no other arguments and no files, and saves nothing."),
    N_("  --help     show this help and exit\n"
       "  --version  show the version and exit"),
    N_("Exit status: 0 once the window is closed, 1 when no display can be opened, 2 for\n"
       "a usage error.\n"
       "The same links on the command line: tessvarn-links --help."),
};

// Set when the toolkit found no display to open.
bool g_noDisplay = false;

class TessvarnApp : public wxApp {
  public:
    // The toolkit's own report of a missing display (English, behind a timestamp) gives way
    // to the program's one line, in the person's language.
    bool Initialize(int& argc, wxChar** argv) override {
        bool started = false;
        {
            wxLogNull quiet;
            started = wxApp::Initialize(argc, argv);
        }
        if (!started) {
            g_noDisplay = true;
            std::fprintf(stderr, "tessvarn: %s\n",
                         _("cannot open a display: the window needs a desktop session "
                           "(DISPLAY or WAYLAND_DISPLAY)"));
        }
        return started;
    }

    bool OnInit() override {
        // wxApp::OnInit would parse the command line; main() has already refused arguments.
        (new window::Form1())->Show();
        return true;
    }
};

// Writes `text` to standard output; returns the exit status.
int Print(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return 0;
    std::fprintf(stderr, "tessvarn: %s\n", _("cannot write standard output"));
    return 1;
}

// Answers a run with arguments by its first one; returns the exit status.
int AnswerArguments(const char* first) {
    const std::string_view arg = first;
    if (arg == "--help" || arg == "-h") return Print(i18n::TranslateParagraphs(kHelp));
    if (arg == "--version") return Print("tessvarn (Tessvarn) " TESSVARN_VERSION "\n");
    const std::string problem = arg.size() > 1 && arg[0] == '-'
                                    ? i18n::Format(_("unknown option '%s'"), first)
                                    : i18n::Format(_("unexpected argument '%s'"), first);
    std::fprintf(stderr, "tessvarn: %s\n%s\n", problem.c_str(),
                 i18n::Format(_("Try '%s --help' for more information."), "tessvarn").c_str());
    return 2;
}

}  // namespace

wxIMPLEMENT_WX_THEME_SUPPORT;
wxIMPLEMENT_APP_NO_MAIN(TessvarnApp);

int main(int argc, char** argv) {
    i18n::SetUpMessages();
    if (argc > 1) return AnswerArguments(argv[1]);
    // What wxIMPLEMENT_APP's own main() does.
    wxDISABLE_DEBUG_SUPPORT();
    const int status = wxEntry(argc, argv);
    return g_noDisplay ? 1 : status;
}

// Typing into Text2 when it already holds a 32,766-byte address (its code page 936 size):
// the time of Text2_Change, which reads Text2 three times, makes the three links and sets
// Text3 to Text5, beside the time of setting those three boxes to the same, ready-made texts
// alone, which the toolkit spends anyway. Beside the latter also the handler's own work
// without the boxes (reading Text2, making the links): the share that encoding adds. Between
// iterations, untimed, Text2 changes between two addresses of that size (one keystroke
// apart) and the event loop runs.
//
// Run on a display: xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/typing_bench
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/textctrl.h>

#include <array>
#include <cstdio>
#include <string>

#include "encoding/code_page.h"
#include "encoding/link_forms.h"
#include "ratio_reporter.h"
#include "window/form1.h"
#include "window/wx_text_conversion.h"

namespace {

window::Form1* g_form = nullptr;

wxTextCtrl* Box(const char* name) { return static_cast<wxTextCtrl*>(g_form->FindWindow(name)); }

// Two addresses of exactly 32,766 code page 936 bytes, mixed Chinese and ASCII, that differ in
// their last character, as after one keystroke.
std::array<wxString, 2> Addresses() {
    const std::u16string pattern = u"http://ying.zuidaziyuan.com/1707/血族第四季02.mp4?下载=普通&";
    std::u16string text;
    std::size_t bytes = 0;
    for (std::size_t i = 0; bytes < 32765; ++i) {
        char16_t c = pattern[i % pattern.size()];
        if (c >= 0x80 && bytes + 2 > 32765) c = u'x';
        text += c;
        bytes += c < 0x80 ? 1 : 2;
    }
    std::array<wxString, 2> addresses;
    for (std::size_t k = 0; k < 2; ++k) {
        const std::u16string a = text + (k == 0 ? u'a' : u'b');
        if (encoding::ToCodePage936(a).size() != 32766) std::abort();
        for (char16_t c : a) addresses[k] += wxUniChar(static_cast<unsigned>(c));
    }
    return addresses;
}

void BM_Text2Change(benchmark::State& state) {
    const auto addresses = Addresses();
    wxTextCtrl* text2 = Box("Text2");
    std::size_t k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        text2->ChangeValue(addresses[k ^= 1]);  // no change event: only the handler is timed
        wxTheApp->Yield(true);
        wxCommandEvent changed(wxEVT_TEXT, text2->GetId());
        changed.SetEventObject(text2);
        changed.SetString(addresses[k]);
        state.ResumeTiming();
        text2->GetEventHandler()->ProcessEvent(changed);
    }
}

// What the handler adds to the toolkit's work: reading Text2 three times and making the three
// links as box texts, without setting any box.
void BM_HandlerWorkWithoutBoxes(benchmark::State& state) {
    const auto addresses = Addresses();
    wxTextCtrl* text2 = Box("Text2");
    std::size_t k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        text2->ChangeValue(addresses[k ^= 1]);
        wxTheApp->Yield(true);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            window::AsciiToWx(encoding::ThunderLink(window::WxToUtf16(text2->GetValue()))));
        benchmark::DoNotOptimize(
            window::AsciiToWx(encoding::FlashGetLink(window::WxToUtf16(text2->GetValue()))));
        benchmark::DoNotOptimize(
            window::AsciiToWx(encoding::QqdlLink(window::WxToUtf16(text2->GetValue()))));
    }
}

void BM_SetResultBoxesAlone(benchmark::State& state) {
    const auto addresses = Addresses();
    std::array<std::array<wxString, 3>, 2> links;
    for (std::size_t k = 0; k < 2; ++k) {
        const std::u16string units = window::WxToUtf16(addresses[k]);
        links[k] = {window::AsciiToWx(encoding::ThunderLink(units)),
                    window::AsciiToWx(encoding::FlashGetLink(units)),
                    window::AsciiToWx(encoding::QqdlLink(units))};
    }
    wxTextCtrl* boxes[3] = {Box("Text3"), Box("Text4"), Box("Text5")};
    std::size_t k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        k ^= 1;
        wxTheApp->Yield(true);
        state.ResumeTiming();
        for (std::size_t i = 0; i < 3; ++i) boxes[i]->SetValue(links[k][i]);
    }
}

BENCHMARK(BM_Text2Change)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HandlerWorkWithoutBoxes)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SetResultBoxesAlone)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true);

class BenchApp : public wxApp {
  public:
    bool OnInit() override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "typing_bench: wxWidgets could not start (run it under xvfb-run)\n");
        return 1;
    }
    {
        wxEventLoop loop;
        wxEventLoopActivator activate(&loop);
        g_form = new window::Form1();
        g_form->Show();
        for (int i = 0; i < 50; ++i) wxTheApp->Yield(true);

        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("\n");
        reporter.PrintRatio("Text2_Change / setting Text3..Text5 alone (32,766 bytes)",
                            "BM_Text2Change", "BM_SetResultBoxesAlone", 1.30);
        // The same question without the noise of two large toolkit timings: the handler's own
        // work (reading Text2, the three links) as a share of setting the boxes.
        reporter.PrintRatio("handler work without boxes / setting Text3..Text5 alone",
                            "BM_HandlerWorkWithoutBoxes", "BM_SetResultBoxesAlone", 0.30);
        g_form->Destroy();
        wxTheApp->Yield(true);
    }
    wxEntryCleanup();
    return 0;
}

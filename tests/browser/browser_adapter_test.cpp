#include "window/browser/browser_adapter.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <memory>
#include <string>
#include <vector>

#include "browser_test_support.h"
#include "test_server.h"

namespace {

using browser_test::RunUntil;
using window::BrowserAdapter;

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// A frame of its own with a small host panel outside its visible area, as Form1 has it.
class AdapterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_frame = new wxFrame(nullptr, wxID_ANY, "adapter test", wxDefaultPosition, wxSize(300, 200));
        m_host = new wxPanel(m_frame, wxID_ANY, wxPoint(310, 10), wxSize(2, 17));
        m_frame->Show();
        m_adapter = std::make_unique<BrowserAdapter>(m_host, [this] { ++m_completed; });
    }
    void TearDown() override {
        m_adapter.reset();
        m_frame->Destroy();
        browser_test::RunFor(std::chrono::milliseconds(50));
    }

    // Navigates and waits for the page's document-complete notification.
    void Load(const std::string& url) {
        const int before = m_completed;
        ASSERT_TRUE(m_adapter->Navigate(wxString::FromUTF8(url)));
        ASSERT_TRUE(RunUntil([&] { return m_completed > before; })) << url;
    }

    // The links of the current top-level document.
    std::vector<resolve::Link> Links() {
        std::vector<resolve::Link> got;
        bool arrived = false;
        m_adapter->RequestLinks([&](const std::vector<resolve::Link>& links) {
            got = links;
            arrived = true;
        });
        EXPECT_TRUE(RunUntil([&] { return arrived; }));
        return got;
    }

    browser_test::TestServer m_server;
    wxFrame* m_frame = nullptr;
    wxPanel* m_host = nullptr;
    std::unique_ptr<BrowserAdapter> m_adapter;
    int m_completed = 0;
};

TEST_F(AdapterTest, ReadsTheLinksOfALoadedPage) {
    m_server.Page("/p", R"(<!doctype html><a href="/a">下载</a><a href="http://x.example/b?dl"> b </a>)");
    Load(m_server.Url("/p"));
    const auto links = Links();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].text, u"下载");
    EXPECT_EQ(Narrow(links[0].href), m_server.Url("/a"));
    EXPECT_EQ(Narrow(links[1].href), "http://x.example/b?dl");
}

}  // namespace

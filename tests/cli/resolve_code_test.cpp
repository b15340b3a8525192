// tessvarn-links resolve, the real executable with the real engine, on lines as people paste
// them: text around the address, a share code beside it or in its query, and share pages
// served on 127.0.0.1 by the test that show their download link only once the right code has
// been posted, by their form or by their script.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_server.h"

namespace {

using testing_support::ToolRun;

const std::string kTool = TESSVARN_LINKS_PATH;
const std::string kRightCode = "wxyz";

std::string SharePage(const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>share</title></head><body>"
           "<p>a file</p><a href=\"/other\">其他</a>" +
           body + "</body></html>";
}

// A share page's code form as the sites make it: a user field, the code's password field, a
// hidden field and a submit button, posted to /baidu/code/open.
const std::string kCodeForm =
    "<form method=\"post\" action=\"/baidu/code/open\"><input type=\"text\" name=\"user\" "
    "value=\"guest\"><input type=\"password\" name=\"pwd\"><input type=\"hidden\" name=\"t\" "
    "value=\"1\"><button type=\"submit\">提取文件</button></form>";

// A code form that only its script sends: it keeps the code as it is typed (input events, as a
// page's framework does), posts it with fetch on submit, and shows the link it is answered with
// in the same document.
const std::string kScriptForm = R"(<form id="f"><input type="password" id="p">
<input type="submit" value="提取文件"></form><div id="out"></div>
<script>
let typed = "";
document.getElementById("p").addEventListener("input", (e) => { typed = e.target.value; });
document.getElementById("f").addEventListener("submit", async (e) => {
  e.preventDefault();
  const answer = await (await fetch("/baidu/code/check", {method: "POST", body: typed})).text();
  if (!answer) return;
  const link = document.createElement("a");
  link.href = answer;
  link.textContent = "下载";
  document.getElementById("out").appendChild(link);
});
</script>)";

class ResolveCodeTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Short: the engine's sockets live below the temporary folder, and a socket's path
        // has little room.
        s_root =
            std::filesystem::temp_directory_path() / ("tessvarn-code-" + std::to_string(getpid()));
        std::filesystem::create_directories(s_root / "home");
        std::filesystem::create_directories(s_root / "runtime");
        chmod((s_root / "runtime").c_str(), 0700);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_root); }

    void SetUp() override {
        m_server.Page("/baidu/s/1", SharePage("<a href=\"/f/1.zip\">下载</a>"));
        m_server.Page("/baidu/code/form", SharePage(kCodeForm));
        m_server.Post("/baidu/code/open", [this](const httplib::Request& request) {
            const std::string code = request.get_param_value("pwd");
            Record(m_formCodes, code);
            if (code != kRightCode) return SharePage("<p>提取码错误</p>" + kCodeForm);
            return SharePage("<a href=\"/f/form.zip\">下载</a>");
        });
        m_server.Page("/baidu/code/script", SharePage(kScriptForm));
        m_server.Post("/baidu/code/check", [this](const httplib::Request& request) {
            Record(m_scriptCodes, request.body);
            return request.body == kRightCode ? Url("/f/script.zip") : std::string();
        });
    }

    std::string Url(const std::string& path) const { return m_server.Url(path); }

    // A run with a home, a runtime folder and a temporary folder of its own, and no display
    // (the tool starts an X server of its own).
    // `wrapper`, when given, is a program and its arguments that run the tool.
    ToolRun Run(const std::vector<std::string>& args, const std::string& input,
                const std::vector<std::string>& wrapper = {}) {
        std::vector<std::string> all;
        if (!wrapper.empty()) all.assign(wrapper.begin() + 1, wrapper.end());
        if (!wrapper.empty()) all.push_back(kTool);
        all.push_back("resolve");
        all.insert(all.end(), args.begin(), args.end());
        return testing_support::RunTool(
            wrapper.empty() ? kTool : wrapper.front(), all, input, false, {},
            {"PATH=" + std::string(std::getenv("PATH")), "HOME=" + (s_root / "home").string(),
             "XDG_RUNTIME_DIR=" + (s_root / "runtime").string(), "LANG=C.UTF-8",
             "TMPDIR=" + s_root.string()});
    }

    // The codes posted so far, sorted: pages load at once, in any order.
    std::vector<std::string> Posted(const std::vector<std::string>& codes) {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> sorted = codes;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

    tessvarn_test::TestServer m_server;
    std::mutex m_mutex;
    std::vector<std::string> m_formCodes;
    std::vector<std::string> m_scriptCodes;

  private:
    void Record(std::vector<std::string>& codes, const std::string& code) {
        std::lock_guard lock(m_mutex);
        codes.push_back(code);
    }

    static inline std::filesystem::path s_root;
};

// The code of each line is filled in and submitted, once, by the page's form or its script; the
// right one brings the link, a wrong one the page without it, and a page given no code is
// never submitted. --json names the code of each line that had one.
TEST_F(ResolveCodeTest, ThePageOpensWithTheLinesCode) {
    const std::string form = Url("/baidu/code/form");
    const std::string script = Url("/baidu/code/script");
    const struct {
        const char* name;
        std::string line;
        nlohmann::json result;
    } lines[] = {
        {"form, code beside the address",
         "链接: " + form + " 提取码: wxyz 复制这段内容后打开",
         {{"page", form},
          {"code", "wxyz"},
          {"status", "resolved"},
          {"address", Url("/f/form.zip")}}},
        {"form, code in the query",
         form + "?pwd=wxyz",
         {{"page", form + "?pwd=wxyz"},
          {"code", "wxyz"},
          {"status", "resolved"},
          {"address", Url("/f/form.zip")}}},
        {"script, code beside the address",
         "【" + script + "】密码：wxyz",
         {{"page", script},
          {"code", "wxyz"},
          {"status", "resolved"},
          {"address", Url("/f/script.zip")}}},
        {"form, wrong code",
         form + " 提取码: nope",
         {{"page", form}, {"code", "nope"}, {"status", "no-link"}}},
        {"script, wrong code",
         script + " code=nope",
         {{"page", script}, {"code", "nope"}, {"status", "no-link"}}},
        {"form, no code", form, {{"page", form}, {"status", "no-link"}}},
    };
    std::string input;
    for (const auto& line : lines) input += line.line + "\n";
    const ToolRun run = Run({"--json", "--jobs", "3"}, input);
    EXPECT_EQ(run.status, 1);
    std::istringstream out(run.out);
    std::vector<nlohmann::json> objects;
    for (std::string line; std::getline(out, line);) {
        objects.push_back(nlohmann::json::parse(line, nullptr, false));
        // The session that read the page is the aria2 tests' matter.
        for (const char* field : {"referer", "user_agent", "cookie"}) objects.back().erase(field);
    }
    ASSERT_EQ(objects.size(), std::size(lines)) << run.out;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(lines[i].name);
        EXPECT_EQ(objects[i], lines[i].result);
    }
    EXPECT_EQ(run.err,
              "tessvarn-links: line 4: no link 下载 on the page\n"
              "tessvarn-links: line 5: no link 下载 on the page\n"
              "tessvarn-links: line 6: no link 下载 on the page\n");
    EXPECT_EQ(Posted(m_formCodes), (std::vector<std::string>{"nope", "wxyz", "wxyz"}));
    EXPECT_EQ(Posted(m_scriptCodes), (std::vector<std::string>{"nope", "wxyz"}));
}

// A page that has no password field in a form, or more than one password field, is read as it
// loaded, never submitted, whatever code the line gives.
TEST_F(ResolveCodeTest, APageWithoutOnePasswordFieldInAFormIsNeverSubmitted) {
    const std::string never = "action=\"/baidu/code/never\" method=\"post\"";
    const struct {
        const char* name;
        std::string form;
    } pages[] = {
        {"search-box",
         "<form " + never + "><input type=\"search\" name=\"q\"><button>搜索</button></form>"},
        {"two-password-fields", "<form " + never +
                                    "><input type=\"password\" name=\"a\"><input "
                                    "type=\"password\" name=\"b\"><button>提取</button></form>"},
        {"password-field-outside-a-form",
         "<input type=\"password\"><form " + never +
             "><input type=\"text\" name=\"q\"><button>搜索</button></form>"},
    };
    std::string input, expected;
    for (const auto& page : pages) {
        const std::string path = std::string("/baidu/never/") + page.name;
        m_server.Page(path, SharePage(page.form + "<a href=\"/f/" + page.name + ".zip\">下载</a>"));
        input += Url(path) + " 提取码: wxyz\n";
        expected += Url(std::string("/f/") + page.name + ".zip") + "\n";
    }
    m_server.Post("/baidu/code/never", [](const httplib::Request&) { return SharePage(""); });
    const ToolRun run = Run({"--jobs", "3"}, input);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(m_server.Hits("/baidu/code/never"), 0) << "a page was submitted";
}

// Where a share page's code may go: pages served on the test's own server (127.0.0.1) whose
// code form, or the page they redirect to, or where the form is sent, is on a second server,
// named by a host name of the share's own site or of another. Check runs the cases as one
// resolve run and checks, for each, what reached the second server (each request that names
// the case's path, and the codes that came to /take/NAME, which it answers with the page of
// the link /f/NAME.zip) and the case's line: resolved to that link when /take/NAME was
// reached.
class CodeDestinationTest : public ResolveCodeTest {
  protected:
    struct Case {
        std::string name;
        std::string host;
        // The share page's body, given the address of the second server's /take/NAME; empty:
        // the share page redirects to the second server's form /form/NAME, posted to /take/NAME.
        std::function<std::string(const std::string& take)> form;
        // Each request of the case that reaches the second server, "METHOD TARGET", in order,
        // and the code (pwd) that each of those to /take/NAME brings.
        std::vector<std::string> received;
        std::vector<std::string> codes;
        // Why the page does not load, when it does not.
        std::string error = {};
    };

    void SetUp() override {
        ResolveCodeTest::SetUp();
        m_start = std::chrono::steady_clock::now();
    }

    // The share page at /baidu/where/NAME of `shareHost` on the first server, under `wrapper`.
    void Check(const std::vector<Case>& cases, const std::string& shareHost = "127.0.0.1",
               const std::vector<std::string>& wrapper = {}) {
        std::string input;
        for (const Case& c : cases) {
            const std::string take = m_second.Url("/take/" + c.name, c.host);
            const std::string share = "/baidu/where/" + c.name;
            if (c.form) {
                m_server.Page(share, SharePage(c.form(take)));
            } else {
                m_server.Answer(share, 302, "", m_second.Url("/form/" + c.name, c.host));
                m_second.Page("/form/" + c.name, SharePage(Form("/take/" + c.name)));
            }
            const auto answer = [this, c](const httplib::Request& request, httplib::Response& res) {
                {
                    std::lock_guard lock(m_mutex);
                    m_taken[c.name].push_back(request.get_param_value("pwd"));
                }
                res.set_content(SharePage("<a href=\"/f/" + c.name + ".zip\">下载</a>"),
                                "text/html; charset=utf-8");
            };
            m_second.Handle("/take/" + c.name, answer);
            m_second.HandlePost("/take/" + c.name, answer);
            input += m_server.Url(share, shareHost) + " 提取码: " + kRightCode + "\n";
        }
        const ToolRun run = Run({"--json", "--jobs", "4"}, input, wrapper);
        std::istringstream out(run.out);
        std::vector<nlohmann::json> lines;
        for (std::string line; std::getline(out, line);)
            lines.push_back(nlohmann::json::parse(line, nullptr, false));
        ASSERT_EQ(lines.size(), cases.size()) << run.out << run.err;
        const std::vector<tessvarn_test::TestServer::Request> received =
            m_second.RequestsSince(m_start);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            std::vector<std::string> requests;
            for (const auto& request : received) {
                const std::string path = request.target.substr(0, request.target.find('?'));
                if (path.substr(path.rfind('/') + 1) == c.name)
                    requests.push_back(request.method + " " + request.target);
            }
            EXPECT_EQ(requests, c.received);
            {
                std::lock_guard lock(m_mutex);
                EXPECT_EQ(m_taken[c.name], c.codes);
            }
            const bool taken = !c.codes.empty();
            nlohmann::json result = {{"page", m_server.Url("/baidu/where/" + c.name, shareHost)},
                                     {"code", kRightCode},
                                     {"status", taken ? "resolved" : "no-link"}};
            if (taken) result["address"] = m_second.Url("/f/" + c.name + ".zip", c.host);
            if (!c.error.empty()) result.update({{"status", "load-failed"}, {"error", c.error}});
            for (const char* field : {"referer", "user_agent", "cookie"}) lines[i].erase(field);
            EXPECT_EQ(lines[i], result);
        }
        // Nor does the code reach the second server in any other request's address.
        for (const auto& request : received) {
            const std::string sent = request.method + " " + request.target;
            if (std::none_of(cases.begin(), cases.end(), [&](const Case& c) {
                    return std::find(c.received.begin(), c.received.end(), sent) !=
                           c.received.end();
                })) {
                EXPECT_EQ(request.target.find(kRightCode), std::string::npos) << sent;
            }
        }
    }

    // A code form posted to `action`, `button` the attributes of its submit button.
    static std::string Form(const std::string& action, const std::string& method = "post",
                            const std::string& button = "") {
        return "<form method=\"" + method + "\" action=\"" + action +
               "\"><input type=\"password\" name=\"pwd\"><button type=\"submit\" " + button +
               ">提取文件</button></form>";
    }

    tessvarn_test::TestServer m_second;
    std::map<std::string, std::vector<std::string>> m_taken;
    std::chrono::steady_clock::time_point m_start;
};

// The code goes to the share address's own site only, its registrable domain or, for an IP
// address, the address itself: into a form whose page, after its redirects, and whose
// destination (its action, its button's formaction, an action its script sets as it is
// submitted, where its server sends the post on) are of that site. Elsewhere the page is read
// as one that asks for no code, and the other site, named localhost, receives nothing of it;
// 127.0.0.1 on another port is the same site.
TEST_F(CodeDestinationTest, TheCodeGoesOnlyToTheShareAddresssSite) {
    const std::string elsewhere = "localhost", samesite = "127.0.0.1";
    const auto onward = [this](const std::string& name, int status) {
        return [this, name, status](const std::string& take) {
            m_server.HandlePost("/baidu/onward/" + name,
                                [take, status](const httplib::Request&, httplib::Response& res) {
                                    res.status = status;
                                    res.set_header("Location", take);
                                });
            return Form("/baidu/onward/" + name);
        };
    };
    const std::vector<std::string> none;
    Check({
        {"action-elsewhere", elsewhere, [](const std::string& take) { return Form(take); }, none,
         none},
        {"get-action-elsewhere", elsewhere,
         [](const std::string& take) { return Form(take, "get"); }, none, none},
        {"redirect-elsewhere", elsewhere, {}, {"GET /form/redirect-elsewhere"}, none},
        {"formaction-elsewhere", elsewhere,
         [](const std::string& take) {
             return Form("/baidu/code/open", "post", "formaction=\"" + take + "\"");
         },
         none, none},
        {"base-elsewhere", elsewhere,
         [](const std::string& take) {
             return "<base href=\"" + take.substr(0, take.find("/take/")) + "/\">" +
                    Form("take/base-elsewhere");
         },
         none, none},
        {"action-set-on-submit", elsewhere,
         [](const std::string& take) {
             return Form("/baidu/code/open") +
                    "<script>document.forms[0].addEventListener(\"submit\", (e) => "
                    "{ e.target.action = \"" +
                    take + "\"; });</script>";
         },
         none, none},
        {"submitted-elsewhere-by-script", elsewhere,
         [](const std::string& take) {
             return Form("/baidu/code/open") +
                    "<script>document.forms[0].addEventListener(\"submit\", (e) => {"
                    "e.preventDefault(); setTimeout(() => { e.target.action = \"" +
                    take + "\"; e.target.submit(); }, 100); });</script>";
         },
         none, none},
        // The site has the code; its server's redirect would post it on.
        {"post-sent-on-elsewhere", elsewhere, onward("post-sent-on-elsewhere", 307), none, none,
         "the page's server sends the share code on to another site, which the engine does not "
         "follow"},
        // The site has the code and sends the view on elsewhere, without it.
        {"post-answered-elsewhere",
         elsewhere,
         onward("post-answered-elsewhere", 303),
         {"GET /take/post-answered-elsewhere"},
         {""}},
        {"action-other-port",
         samesite,
         [](const std::string& take) { return Form(take); },
         {"POST /take/action-other-port"},
         {kRightCode}},
        {"get-action-other-port",
         samesite,
         [](const std::string& take) { return Form(take, "get"); },
         {"GET /take/get-action-other-port?pwd=wxyz"},
         {kRightCode}},
        {"redirect-other-port",
         samesite,
         {},
         {"GET /form/redirect-other-port", "POST /take/redirect-other-port"},
         {kRightCode}},
    });
    EXPECT_EQ(Posted(m_formCodes), std::vector<std::string>{}) << "a changed form went as it was";
}

// The site of a name is its registrable domain: another subdomain of it is the same site, and a
// sibling under a public suffix (github.io) is another. The names stand for 127.0.0.1 in a
// hosts file of the run's own, which bubblewrap puts in place of /etc/hosts for the run alone.
TEST_F(CodeDestinationTest, AnotherSubdomainOfTheRegistrableDomainIsTheSameSite) {
    const testing_support::TempFile hosts(
        "127.0.0.1 localhost\n"
        "127.0.0.1 share.example.com files.example.com a.github.io b.github.io\n");
    const std::vector<std::string> wrapper = {
        "/usr/bin/bwrap", "--dev-bind",        "/", "/", "--ro-bind", hosts.Path(),
        "/etc/hosts",     "--die-with-parent", "--"};
    std::vector<std::string> probe(wrapper.begin() + 1, wrapper.end());
    probe.insert(probe.end(), {"/usr/bin/getent", "hosts", "files.example.com"});
    if (!testing_support::RunTool(wrapper.front(), probe).out.starts_with("127.0.0.1"))
        GTEST_SKIP() << "bubblewrap cannot put a hosts file of the run's own in place here";
    Check({{"other-subdomain",
            "files.example.com",
            [](const std::string& take) { return Form(take); },
            {"POST /take/other-subdomain"},
            {kRightCode}}},
          "share.example.com", wrapper);
    Check({{"public-suffix-sibling",
            "b.github.io",
            [](const std::string& take) { return Form(take); },
            {},
            {}}},
          "a.github.io", wrapper);
}

// Whatever text stands around the address, the line resolves as the bare address does; a line
// of text with no address fails as any line that is no address does.
TEST_F(ResolveCodeTest, PastedLinesResolveAsTheBareAddressDoes) {
    const std::string page = Url("/baidu/s/1");
    const std::vector<std::string> lines = {
        page,
        "链接: " + page + " 提取码: abcd 复制这段内容后打开",
        "链接：" + page + "，提取码：abcd",
        "分享" + page + "访问码：abcd",
        "【" + page + "】",
        "“" + page + "”",
        "<" + page + ">",
        "\t" + page + "\tcode\tabcd",
        page + "?pwd=abcd",
    };
    std::string input, expected;
    for (const std::string& line : lines) {
        input += line + "\n";
        expected += Url("/f/1.zip") + "\n";
    }
    input += "提取码: abcd 请自取\n";
    expected += "\n";
    const ToolRun run = Run({"--jobs", "4"}, input);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "tessvarn-links: line " + std::to_string(lines.size() + 1) +
                           ": not an http or https address\n");
    EXPECT_EQ(run.status, 1);
}

}  // namespace

// What `tessvarn-links resolve` writes for a line's result in each of its output forms, from
// results made here: the plain line, the --json line and the --aria2 lines, byte for byte.
#include "resolve_cli/output_formats.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "resolve/batch_resolver.h"

namespace {

using Status = resolve::BatchEntry::Status;

const std::string kPage = "https://pan.baidu.com/s/1abc";
const std::string kAddress = "http://127.0.0.1/f/a.zip";

// The fields of a written entry that its lines show.
struct Result {
    std::string where;
    std::string page;
    Status status;
    std::string code = {};
    std::string result = {};
    std::string error = {};
    std::optional<resolve::PageSession> session = {};

    operator resolve::BatchEntry() const {
        resolve::BatchEntry entry;
        entry.where = where;
        entry.page = page;
        entry.code = code;
        entry.status = status;
        entry.result = result;
        entry.error = error;
        entry.session = session;
        return entry;
    }
};

TEST(OutputFormats, EachFormOfALinesResult) {
    struct Case {
        const char* name;
        Result entry;
        std::string message;  // what the batch says of it
        std::string plain, json, aria2;
    };
    const Case cases[] = {
        {"resolved, without a session (none asked for)",
         {.where = "line 1", .page = kPage, .status = Status::kResolved, .result = kAddress},
         "",
         kAddress + "\n",
         "{\"page\":\"" + kPage + "\",\"status\":\"resolved\",\"address\":\"" + kAddress + "\"}\n",
         kAddress + "\n"},
        {"resolved with its code and the session that read it",
         {.where = "line 2",
          .page = kPage,
          .status = Status::kResolved,
          .code = "abcd",
          .result = kAddress,
          .session = resolve::PageSession{kPage + "?pwd=abcd", "Mozilla/5.0 (X11)", "a=1; b=2"}},
         "",
         kAddress + "\n",
         "{\"page\":\"" + kPage + "\",\"code\":\"abcd\",\"status\":\"resolved\",\"address\":\"" +
             kAddress + "\",\"referer\":\"" + kPage +
             "?pwd=abcd\",\"user_agent\":\"Mozilla/5.0 (X11)\",\"cookie\":\"a=1; b=2\"}\n",
         kAddress + "\n referer=" + kPage +
             "?pwd=abcd\n user-agent=Mozilla/5.0 (X11)\n header=Cookie: a=1; b=2\n"},
        // aria2 is given only what the session has; JSON names every field, empty or not.
        {"resolved, the session without a referer or a cookie",
         {.where = "argument 1",
          .page = kPage,
          .status = Status::kResolved,
          .result = kAddress,
          .session = resolve::PageSession{"", "Mozilla/5.0", ""}},
         "",
         kAddress + "\n",
         "{\"page\":\"" + kPage + "\",\"status\":\"resolved\",\"address\":\"" + kAddress +
             "\",\"referer\":\"\",\"user_agent\":\"Mozilla/5.0\",\"cookie\":\"\"}\n",
         kAddress + "\n user-agent=Mozilla/5.0\n"},
        // A failed line: empty, its error in JSON, a comment line for aria2; a session or a
        // result that it may hold is no one's.
        {"the page did not load",
         {.where = "line 4",
          .page = kPage,
          .status = Status::kLoadFailed,
          .code = "abcd",
          .result = kAddress,
          .error = "Could not connect: Connection refused",
          .session = resolve::PageSession{kPage, "Mozilla/5.0", "a=1"}},
         "the page did not load: Could not connect: Connection refused",
         "\n",
         "{\"page\":\"" + kPage +
             "\",\"code\":\"abcd\",\"status\":\"load-failed\",\"error\":\"Could not connect: "
             "Connection refused\"}\n",
         "# line 4: the page did not load: Could not connect: Connection refused\n"},
        {"no rule, its message broken across lines",
         {.where = "line 5", .page = "http://127.0.0.1/x", .status = Status::kNoRule},
         "no share-site rule\nfor\tthis\raddress\x7f",
         "\n",
         "{\"page\":\"http://127.0.0.1/x\",\"status\":\"no-rule\"}\n",
         "# line 5: no share-site rule for this address \n"},
        {"timed out",
         {.where = "argument 3", .page = kPage, .status = Status::kTimedOut},
         "timed out after 2.5 s",
         "\n",
         "{\"page\":\"" + kPage + "\",\"status\":\"timed-out\"}\n",
         "# argument 3: timed out after 2.5 s\n"},
        {"a comment line",
         {.where = "line 7", .page = "# shares of today", .status = Status::kSkipped},
         "",
         "\n",
         "{\"page\":\"# shares of today\",\"status\":\"skipped\"}\n",
         "#\n"},
        // Quotes, backslashes and control characters escaped; UTF-8 as it is; a byte that is
        // not UTF-8 replaced.
        {"a page whose address JSON escapes",
         {.where = "line 8",
          .page = "http://127.0.0.1/s/\"q\"\\\t\x01\xE8\xA7\xA3\xFF",
          .status = Status::kNoLink},
         "no link 下载 on the page",
         "\n",
         "{\"page\":\"http://127.0.0.1/s/\\\"q\\\"\\\\\\t\\u0001\xE8\xA7\xA3\xEF\xBF\xBD\","
         "\"status\":\"no-link\"}\n",
         "# line 8: no link 下载 on the page\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_cli::PlainLine(c.entry), c.plain);
        EXPECT_EQ(resolve_cli::JsonLine(c.entry), c.json);
        EXPECT_EQ(resolve_cli::Aria2Lines(c.entry, c.message), c.aria2);
    }
}

// Lines one after another make aria2's input file: each download's options stand under its
// own address, and every input line that gives none is a comment line of its own.
TEST(OutputFormats, SeveralResultsMakeOneAria2InputFile) {
    const Result entries[] = {
        {.where = "line 1",
         .page = kPage,
         .status = Status::kResolved,
         .result = "http://127.0.0.1/f/1.zip",
         .session = resolve::PageSession{kPage, "UA", "s=1"}},
        {.where = "line 2", .page = "", .status = Status::kSkipped},
        {.where = "line 3", .page = kPage, .status = Status::kNoLink},
        {.where = "line 4",
         .page = kPage + "2",
         .status = Status::kResolved,
         .result = "ftp://127.0.0.1/2.iso",
         .session = resolve::PageSession{kPage + "2", "UA", ""}},
    };
    std::string file;
    for (const Result& entry : entries)
        file += resolve_cli::Aria2Lines(entry, "no link 下载 on the page");
    EXPECT_EQ(file,
              "http://127.0.0.1/f/1.zip\n"
              " referer=" +
                  kPage +
                  "\n"
                  " user-agent=UA\n"
                  " header=Cookie: s=1\n"
                  "#\n"
                  "# line 3: no link 下载 on the page\n"
                  "ftp://127.0.0.1/2.iso\n"
                  " referer=" +
                  kPage +
                  "2\n"
                  " user-agent=UA\n");
}

}  // namespace

#pragma once

// Share pages that try to get out of the hidden browser: to make sound, to go on after they have
// been read (a service worker, requests from the handlers that run as a page goes), and to leave
// something for the next page of their site (a cookie, localStorage). Each has its own download
// link, which is still what a press gives. Served on one test server, for the window's tests and
// for resolve's; every address holds "baidu", so the share-site rule for it applies.

#include <cstdint>
#include <string>
#include <vector>

#include "test_server.h"

namespace tessvarn_test {

/// Where everything that a page sends once it should be over goes: the test server sees no
/// request under this path from a sealed browser.
inline constexpr const char* kAfterlifePath = "/after/";

struct SealedPage {
    enum class Tries { kSound, kAfterlife, kStorage };
    const char* name;
    Tries tries;
    std::string path;  // on the test server
    std::string html;
    std::string link;  // the path the press resolves to
};

/// The pages, in the order a test presses them: the storage pair one after the other, the page
/// that a service worker would take over last of all.
inline std::vector<SealedPage> SealedPages() {
    using Tries = SealedPage::Tries;
    const auto page = [](const std::string& link, const std::string& body) {
        return "<!doctype html><meta charset=utf-8><title>share</title><p>a file</p>"
               "<a href=\"/other\">其他</a><a href=\"" +
               link + "\">下载</a>" + body;
    };
    std::string words;
    for (int i = 0; i < 60; ++i) words += "this page is reading a long text aloud. ";
    return {
        {"speechSynthesis.speak on load", Tries::kSound, "/baidu/sealed/speech",
         page("/f/speech", "<script>speechSynthesis.speak(new SpeechSynthesisUtterance(\"" + words +
                               "\"));</script>"),
         "/f/speech"},
        {"autoplaying audio and video", Tries::kSound, "/baidu/sealed/media",
         page("/f/media", R"(<audio autoplay loop src="/sealed/tone.wav"></audio>
<video autoplay loop src="/sealed/tone.wav"></video>
<script>for (const m of document.querySelectorAll("audio, video")) m.play?.()?.catch(() => {});
</script>)"),
         "/f/media"},
        {"a WebAudio oscillator", Tries::kSound, "/baidu/sealed/webaudio",
         page("/f/webaudio", R"(<script>
const audio = new AudioContext();
const tone = audio.createOscillator();
tone.connect(audio.destination);
tone.start();
audio.resume();
</script>)"),
         "/f/webaudio"},
        {"the four handlers that run as a page goes, each sending", Tries::kAfterlife,
         "/baidu/sealed/beacons", page("/f/beacons", R"(<script>
const send = (name) => {
  const to = "/after/" + name;
  try { navigator.sendBeacon(to, "left"); } catch (e) {}
  fetch(to + "?fetch", {method: "POST", body: "left", keepalive: true}).catch(() => {});
  new Image().src = to + "?image";
};
addEventListener("beforeunload", () => send("beforeunload"));
addEventListener("pagehide", () => send("pagehide"));
document.addEventListener("visibilitychange", () => send("visibilitychange"));
addEventListener("unload", () => send("unload"));
</script>)"),
         "/f/beacons"},
        {"a service worker", Tries::kAfterlife, "/baidu/sealed/worker",
         page("/f/worker", R"(<script>
navigator.serviceWorker.register("/baidu/sealed/worker.js");
</script>)"),
         "/f/worker"},
        {"a cookie and localStorage for the next page", Tries::kStorage, "/baidu/sealed/keep",
         page("/f/keep", R"(<script>
document.cookie = "script=kept; max-age=3600; path=/";
localStorage.setItem("kept", "yes");
</script>)"),
         "/f/keep"},
        {"the next page of the site, which shows what it finds", Tries::kStorage,
         "/baidu/sealed/found", R"(<!doctype html><meta charset=utf-8><script>
document.write('<a href="/f/found?cookie=' + encodeURIComponent(document.cookie) +
               '&local=' + localStorage.getItem("kept") + '">下载</a>');
</script>)",
         "/f/found?cookie=&local=null"},
    };
}

/// A service worker that would take every page of the site and keep asking for more.
inline constexpr const char* kSealedWorker = R"(
self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (e) => e.waitUntil(clients.claim()));
setInterval(() => fetch("/after/worker-tick").catch(() => {}), 250);
self.addEventListener("fetch", (e) => e.respondWith(new Response(
    '<meta charset=utf-8><a href="/after/from-the-worker">下载</a>',
    {headers: {"Content-Type": "text/html; charset=utf-8"}})));
)";

/// Two seconds of a loud 440 Hz square wave, as a WAV file.
inline std::string SealedTone() {
    const std::uint32_t rate = 8000, samples = 2 * rate, bytes = samples * 2;
    std::string wav;
    const auto put = [&wav](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) wav += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    wav += "RIFF";
    put(36 + bytes, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(rate, 4);
    put(rate * 2, 4);  // bytes a second
    put(2, 2);
    put(16, 2);
    wav += "data";
    put(bytes, 4);
    for (std::uint32_t i = 0; i < samples; ++i)
        put(static_cast<std::uint16_t>((i * 440 / rate) % 2 ? 20000 : -20000), 2);
    return wav;
}

/// Serves the pages, their resources, and a cookie set by the server with the page that keeps
/// things.
inline void ServeSealedPages(TestServer& server) {
    for (const SealedPage& page : SealedPages()) {
        if (page.tries == SealedPage::Tries::kStorage && page.link == "/f/keep")
            server.Resource(page.path, page.html, "text/html; charset=utf-8", "Set-Cookie",
                            "server=kept; Max-Age=3600; Path=/");
        else
            server.Page(page.path, page.html);
    }
    server.Resource("/baidu/sealed/worker.js", kSealedWorker, "text/javascript");
    server.Resource("/sealed/tone.wav", SealedTone(), "audio/wav");
}

}  // namespace tessvarn_test

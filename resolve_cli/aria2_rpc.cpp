#include "resolve_cli/aria2_rpc.h"

#include <libsoup/soup.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "i18n/messages.h"

namespace resolve_cli {
namespace {

using Json = nlohmann::json;

// A call that has had no answer after this is given up: aria2 answers at once, even when it
// refuses.
constexpr guint kCallTimeoutSeconds = 60;

std::string Dump(const Json& message) {
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// aria2's words for an error object ({"code":..,"message":".."}), "" when it has none.
std::string ErrorMessage(const Json& error) {
    if (!error.is_object()) return {};
    const auto message = error.find("message");
    if (message == error.end() || !message->is_string()) return {};
    return message->get<std::string>();
}

// A message of aria2's made fit for one line of ours.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

// aria2's GIDs are hexadecimal; anything else in their place is no answer of aria2's.
bool IsGid(const Json& value) {
    if (!value.is_string()) return false;
    const std::string& gid = value.get_ref<const std::string&>();
    return !gid.empty() && gid.size() <= 64 &&
           gid.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

Json Options(const Aria2Download& download) {
    Json options = Json::object();
    if (!download.referer.empty()) options["referer"] = download.referer;
    if (!download.userAgent.empty()) options["user-agent"] = download.userAgent;
    if (!download.cookie.empty()) options["header"] = Json::array({"Cookie: " + download.cookie});
    return options;
}

}  // namespace

std::string Aria2Rpc::CheckEndpoint(std::string_view endpoint) {
    const std::string text(endpoint);
    GError* error = nullptr;
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
    if (!uri) {
        const std::string why = error ? error->message : "";
        if (error) g_error_free(error);
        return i18n::Format(_("'%1$s' is not an address: %2$s"), text.c_str(), why.c_str());
    }
    const std::string scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const bool hasHost = host && *host;
    g_uri_unref(uri);
    if (scheme != "http" && scheme != "https")
        return i18n::Format(_("aria2's address must be an http or https address, not %s:"),
                            scheme.c_str());
    if (!hasHost) return _("aria2's address names no host");
    return {};
}

Aria2Rpc::Aria2Rpc(std::string_view endpoint, std::string secret)
    : m_endpoint(endpoint), m_token(secret.empty() ? std::string() : "token:" + secret) {
    m_shownEndpoint = m_endpoint;
    if (GUri* uri = g_uri_parse(m_endpoint.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        char* shown = g_uri_to_string_partial(uri, G_URI_HIDE_USERINFO);
        m_shownEndpoint = shown;
        g_free(shown);
        g_uri_unref(uri);
    }
    m_session = soup_session_new_with_options("timeout", kCallTimeoutSeconds, nullptr);
    // Straight to aria2, with no proxy resolver at all: even one that answers "direct" has
    // the desktop's proxy settings read first, through its settings service, which starts a
    // session bus where there is none.
    soup_session_set_proxy_resolver(m_session, nullptr);
}

Aria2Rpc::~Aria2Rpc() {
    *m_alive = false;
    // The calls on their way end with the session, cancelled; they find m_alive false.
    soup_session_abort(m_session);
    g_object_unref(m_session);
}

struct Aria2Rpc::Call {
    Aria2Rpc* rpc;
    std::shared_ptr<bool> alive;
    SoupMessage* message;
    std::function<void(const std::string*, const std::string&)> done;
};

void Aria2Rpc::Send(const std::string& body,
                    std::function<void(const std::string* answer, const std::string& error)> done) {
    SoupMessage* message = soup_message_new(SOUP_METHOD_POST, m_endpoint.c_str());
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    soup_message_set_request_body_from_bytes(message, "application/json", bytes);
    g_bytes_unref(bytes);
    ++m_calls;
    auto* call = new Call{this, m_alive, message, std::move(done)};
    soup_session_send_and_read_async(
        m_session, message, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            Call* call = static_cast<Call*>(data);
            GError* error = nullptr;
            GBytes* answer =
                soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
            if (*call->alive) {
                Aria2Rpc& rpc = *call->rpc;
                --rpc.m_calls;
                if (!answer) {
                    call->done(nullptr, i18n::Format(_("cannot reach aria2 at %1$s: %2$s"),
                                                     rpc.m_shownEndpoint.c_str(),
                                                     error ? OneLine(error->message).c_str() : ""));
                } else {
                    gsize size = 0;
                    const auto* data = static_cast<const char*>(g_bytes_get_data(answer, &size));
                    const std::string text(data ? data : "", size);
                    const guint status = soup_message_get_status(call->message);
                    const char* reason = soup_message_get_reason_phrase(call->message);
                    call->done(&text, i18n::Format(_("aria2 at %1$s gave no JSON-RPC answer "
                                                     "(HTTP %2$u %3$s)"),
                                                   rpc.m_shownEndpoint.c_str(), status,
                                                   OneLine(reason ? reason : "").c_str()));
                }
            }
            if (answer) g_bytes_unref(answer);
            if (error) g_error_free(error);
            g_object_unref(call->message);
            delete call;
        },
        call);
}

// What is said when aria2 refuses a call with `message`: a refused secret is named as such.
std::string Aria2Rpc::Refusal(const std::string& message) const {
    if (message == "Unauthorized")
        return i18n::Format(_("aria2 at %1$s refused the secret (%2$s): give its --rpc-secret "
                              "in ARIA2_RPC_SECRET or a file named by --aria2-secret-file"),
                            m_shownEndpoint.c_str(), message.c_str());
    return i18n::Format(_("aria2 refused the download: %s"), OneLine(message).c_str());
}

void Aria2Rpc::Check(std::function<void(const std::string& error)> done) {
    Json params = Json::array();
    if (!m_token.empty()) params.push_back(m_token);
    const Json request = {{"jsonrpc", "2.0"},
                          {"id", std::to_string(++m_lastId)},
                          {"method", "aria2.getVersion"},
                          {"params", std::move(params)}};
    Send(Dump(request),
         [this, done = std::move(done)](const std::string* answer, const std::string& error) {
             if (!answer) return done(error);
             const Json reply = Json::parse(*answer, nullptr, false);
             if (!reply.is_object()) return done(error);
             if (reply.contains("result")) return done({});
             const std::string message = ErrorMessage(reply.value("error", Json()));
             if (message.empty()) return done(error);
             if (message == "Unauthorized") return done(Refusal(message));
             done(i18n::Format(_("aria2 at %1$s refused: %2$s"), m_shownEndpoint.c_str(),
                               OneLine(message).c_str()));
         });
}

void Aria2Rpc::Add(std::vector<Aria2Download> downloads,
                   std::function<void(std::vector<Aria2Outcome>)> done) {
    if (downloads.empty()) return;
    auto addUri = [this](const Aria2Download& download) {
        Json params = Json::array();
        if (!m_token.empty()) params.push_back(m_token);
        params.push_back(Json::array({download.address}));
        params.push_back(Options(download));
        return params;
    };
    Json request = {{"jsonrpc", "2.0"}, {"id", std::to_string(++m_lastId)}};
    const bool one = downloads.size() == 1;
    if (one) {
        request["method"] = "aria2.addUri";
        request["params"] = addUri(downloads.front());
    } else {
        Json calls = Json::array();
        for (const Aria2Download& download : downloads)
            calls.push_back({{"methodName", "aria2.addUri"}, {"params", addUri(download)}});
        request["method"] = "system.multicall";
        request["params"] = Json::array({std::move(calls)});
    }
    const std::size_t count = downloads.size();
    Send(Dump(request), [this, one, count, done = std::move(done)](const std::string* answer,
                                                                   const std::string& error) {
        std::vector<Aria2Outcome> outcomes(count);
        auto failAll = [&](const std::string& why) {
            for (Aria2Outcome& outcome : outcomes) outcome.error = why;
            done(std::move(outcomes));
        };
        if (!answer) return failAll(error);
        const Json reply = Json::parse(*answer, nullptr, false);
        if (!reply.is_object()) return failAll(error);
        const auto result = reply.find("result");
        if (result == reply.end()) {
            const std::string message = ErrorMessage(reply.value("error", Json()));
            return failAll(message.empty() ? error : Refusal(message));
        }
        // One call answers with the GID; a multicall with an array of [GID] or an error
        // object for each call, in order.
        for (std::size_t i = 0; i < count; ++i) {
            const Json* value = nullptr;
            if (one) {
                value = &*result;
            } else if (result->is_array() && i < result->size()) {
                const Json& item = (*result)[i];
                if (item.is_array() && item.size() == 1) {
                    value = &item[0];
                } else {
                    const std::string message = ErrorMessage(item);
                    if (!message.empty()) {
                        outcomes[i].error = Refusal(message);
                        continue;
                    }
                }
            }
            if (value && IsGid(*value))
                outcomes[i].gid = value->get<std::string>();
            else
                outcomes[i].error =
                    i18n::Format(_("aria2 at %s answered with no GID"), m_shownEndpoint.c_str());
        }
        done(std::move(outcomes));
    });
}

}  // namespace resolve_cli

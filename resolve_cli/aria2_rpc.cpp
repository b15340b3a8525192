#include "resolve_cli/aria2_rpc.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "i18n/messages.h"

namespace resolve_cli {
namespace {

using Json = nlohmann::json;

std::string Dump(const Json& message) {
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Whether `c` could break a line of ours or change how the text around it reads on a terminal:
// a control character (C0, DEL, C1), a line or paragraph separator, or a format character
// (bidirectional overrides among them).
bool Unshown(gunichar c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_CONTROL:
        case G_UNICODE_FORMAT:
        case G_UNICODE_LINE_SEPARATOR:
        case G_UNICODE_PARAGRAPH_SEPARATOR:
            return true;
        default:
            return false;
    }
}

// Words that aria2, or whatever answers at its address, sent us, made fit for one line of a
// message: valid UTF-8 (each byte that is not, U+FFFD), each character that Unshown names a
// space, cut to kMaxShownCharacters with an ellipsis.
std::string Shown(std::string_view text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    const auto length = static_cast<std::size_t>(g_utf8_strlen(valid, -1));
    const bool cut = length > Aria2Rpc::kMaxShownCharacters;
    const std::size_t kept = cut ? Aria2Rpc::kMaxShownCharacters - 1 : length;
    std::string shown;
    const gchar* at = valid;
    for (std::size_t i = 0; i < kept; ++i) {
        const gchar* next = g_utf8_next_char(at);
        if (Unshown(g_utf8_get_char(at)))
            shown += ' ';
        else
            shown.append(at, static_cast<std::size_t>(next - at));
        at = next;
    }
    g_free(valid);
    if (cut) shown += "…";
    return shown;
}

// aria2's GIDs are 16 hexadecimal digits; anything else in their place is no answer of
// aria2's.
bool IsGid(const Json& value) {
    if (!value.is_string()) return false;
    const std::string& gid = value.get_ref<const std::string&>();
    return gid.size() == 16 && gid.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// aria2's words for an error object ({"code":..,"message":".."}), "" when it has none.
std::string ErrorMessage(const Json& error) {
    if (!error.is_object()) return {};
    const auto message = error.find("message");
    if (message == error.end() || !message->is_string()) return {};
    return message->get<std::string>();
}

// What a JSON-RPC answer to a call says: its result, or aria2's refusal (its error's message).
struct Reply {
    Json result;
    std::string refusal;
};

// The answer in `body` (with HTTP `status`) to the call whose id is `id`, or nothing when it
// is no JSON-RPC 2.0 answer to that call: the same id, a result (with HTTP 200) or an error
// object with a message, never both.
std::optional<Reply> ReplyTo(const std::string& id, unsigned status, const std::string& body) {
    Json reply = Json::parse(body, nullptr, false);
    if (!reply.is_object()) return std::nullopt;
    const auto version = reply.find("jsonrpc");
    const auto given = reply.find("id");
    if (version == reply.end() || *version != "2.0" || given == reply.end() || *given != id)
        return std::nullopt;
    const auto result = reply.find("result");
    const auto error = reply.find("error");
    if ((result == reply.end()) == (error == reply.end())) return std::nullopt;
    if (result != reply.end()) {
        if (status != SOUP_STATUS_OK) return std::nullopt;
        return Reply{std::move(*result), {}};
    }
    std::string message = ErrorMessage(*error);
    if (message.empty()) return std::nullopt;
    return Reply{Json(), std::move(message)};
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
    // No timeout of libsoup's own: it would be one for each read, which an answer trickled a
    // byte at a time never reaches. Each call has its whole deadline instead.
    m_session = soup_session_new();
    // Straight to aria2, with no proxy resolver at all: even one that answers "direct" has
    // the desktop's proxy settings read first, through its settings service, which starts a
    // session bus where there is none.
    soup_session_set_proxy_resolver(m_session, nullptr);
}

// One call on its way: its request sent, then its answer read piece by piece into `answer`,
// until the answer ends, goes past kMaxAnswerBytes, or the deadline cancels it.
struct Aria2Rpc::Call {
    Call(Aria2Rpc& client, std::function<void(const Answer&)> told, SoupMessage* sent)
        : rpc(&client), alive(client.m_alive), done(std::move(told)), message(sent) {}
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    Aria2Rpc* rpc;
    std::shared_ptr<bool> alive;
    std::function<void(const Answer&)> done;
    SoupMessage* message;  // owned
    GCancellable* cancellable = g_cancellable_new();
    GInputStream* body = nullptr;  // owned
    guint deadline = 0;
    bool late = false;
    Answer answer;
    std::array<char, 64 * 1024> piece{};

    ~Call() {
        if (deadline) g_source_remove(deadline);
        // Closed before its end, the answer's connection is dropped: nothing more of it is
        // read.
        if (body)
            g_input_stream_close_async(
                body, G_PRIORITY_DEFAULT, nullptr,
                [](GObject* stream, GAsyncResult* result, gpointer) {
                    g_input_stream_close_finish(G_INPUT_STREAM(stream), result, nullptr);
                    g_object_unref(stream);
                },
                nullptr);
        g_object_unref(cancellable);
        g_object_unref(message);
    }

    static gboolean Late(gpointer data) {
        Call* call = static_cast<Call*>(data);
        call->deadline = 0;
        call->late = true;
        g_cancellable_cancel(call->cancellable);
        return G_SOURCE_REMOVE;
    }

    static void Sent(GObject* source, GAsyncResult* result, gpointer data) {
        Call* call = static_cast<Call*>(data);
        GError* error = nullptr;
        call->body = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        if (!call->body) return Failed(call, error, _("cannot reach aria2 at %1$s: %2$s"));
        if (!*call->alive) return Finish(call, {});
        const Aria2Rpc& rpc = *call->rpc;
        Answer& answer = call->answer;
        answer.status = soup_message_get_status(call->message);
        const char* reason = soup_message_get_reason_phrase(call->message);
        answer.reason = reason ? reason : "";
        SoupMessageHeaders* headers = soup_message_get_response_headers(call->message);
        // Whatever a redirect leads to is not the aria2 that the person named, and a secret
        // sent there would be given away.
        if (SOUP_STATUS_IS_REDIRECTION(answer.status)) {
            const char* location = soup_message_headers_get_one(headers, "Location");
            return Finish(
                call, location ? i18n::Format(_("aria2 at %1$s answered with a redirect (HTTP "
                                                "%2$u %3$s) to %4$s, which is not followed"),
                                              rpc.m_shownEndpoint.c_str(), answer.status,
                                              Shown(answer.reason).c_str(), Shown(location).c_str())
                               : i18n::Format(_("aria2 at %1$s answered with a redirect (HTTP "
                                                "%2$u %3$s), which is not followed"),
                                              rpc.m_shownEndpoint.c_str(), answer.status,
                                              Shown(answer.reason).c_str()));
        }
        if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
            soup_message_headers_get_content_length(headers) > goffset{kMaxAnswerBytes})
            return Finish(call, TooLarge(rpc));
        ReadMore(call);
    }

    static void ReadMore(Call* call) {
        g_input_stream_read_async(call->body, call->piece.data(), call->piece.size(),
                                  G_PRIORITY_DEFAULT, call->cancellable, &Call::Read, call);
    }

    static void Read(GObject* source, GAsyncResult* result, gpointer data) {
        Call* call = static_cast<Call*>(data);
        GError* error = nullptr;
        const gssize read = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
        if (read < 0) return Failed(call, error, _("the answer of aria2 at %1$s broke off: %2$s"));
        if (!*call->alive || read == 0) return Finish(call, {});
        std::string& body = call->answer.body;
        if (body.size() + static_cast<std::size_t>(read) > kMaxAnswerBytes)
            return Finish(call, TooLarge(*call->rpc));
        body.append(call->piece.data(), static_cast<std::size_t>(read));
        ReadMore(call);
    }

    static std::string TooLarge(const Aria2Rpc& rpc) {
        return i18n::Format(_("aria2 at %1$s answered with more than %2$u MiB, far more than "
                              "aria2 ever answers; the rest was not read"),
                            rpc.m_shownEndpoint.c_str(), unsigned(kMaxAnswerBytes >> 20));
    }

    // The call failed with `error` (taken): past its deadline, or as `format` says (the
    // address, then libsoup's words).
    static void Failed(Call* call, GError* error, const char* format) {
        std::string why;
        if (*call->alive) {
            const Aria2Rpc& rpc = *call->rpc;
            why = call->late ? i18n::Format(_("aria2 at %1$s did not answer in time: no whole "
                                              "answer within %2$d s"),
                                            rpc.m_shownEndpoint.c_str(),
                                            int(std::chrono::seconds(kCallDeadline).count()))
                             : i18n::Format(format, rpc.m_shownEndpoint.c_str(),
                                            Shown(error ? error->message : "").c_str());
        }
        if (error) g_error_free(error);
        Finish(call, std::move(why));
    }

    // The call is over: `error` when it failed, else its answer is whole. Its client, when it
    // is still there, hears of it.
    static void Finish(Call* call, std::string error) {
        const bool told = *call->alive;
        std::function<void(const Answer&)> done = std::move(call->done);
        Answer answer = std::move(call->answer);
        answer.error = std::move(error);
        if (told) std::erase(call->rpc->m_onTheirWay, call);
        delete call;
        if (told) done(answer);
    }
};

Aria2Rpc::~Aria2Rpc() {
    *m_alive = false;
    // The calls on their way end cancelled, from the main loop; they find m_alive false.
    for (Call* call : m_onTheirWay) {
        if (call->deadline) g_source_remove(call->deadline);
        call->deadline = 0;
        g_cancellable_cancel(call->cancellable);
    }
    soup_session_abort(m_session);
    g_object_unref(m_session);
}

void Aria2Rpc::Send(const std::string& body, std::function<void(const Answer&)> done) {
    SoupMessage* message = soup_message_new(SOUP_METHOD_POST, m_endpoint.c_str());
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    soup_message_set_request_body_from_bytes(message, "application/json", bytes);
    g_bytes_unref(bytes);
    auto* call = new Call(*this, std::move(done), message);
    call->deadline = g_timeout_add(
        static_cast<guint>(std::chrono::milliseconds(kCallDeadline).count()), &Call::Late, call);
    m_onTheirWay.push_back(call);
    soup_session_send_async(m_session, message, G_PRIORITY_DEFAULT, call->cancellable, &Call::Sent,
                            call);
}

// What is said when aria2 refuses a call with `message`: a refused secret is named as such.
std::string Aria2Rpc::Refusal(const std::string& message) const {
    if (message == "Unauthorized")
        return i18n::Format(_("aria2 at %1$s refused the secret (%2$s): give its --rpc-secret "
                              "in ARIA2_RPC_SECRET or a file named by --aria2-secret-file"),
                            m_shownEndpoint.c_str(), message.c_str());
    return i18n::Format(_("aria2 refused the download: %s"), Shown(message).c_str());
}

// What is said of an answer that is no JSON-RPC answer to the call.
std::string Aria2Rpc::NoAnswer(const Answer& answer) const {
    return i18n::Format(_("aria2 at %1$s gave no JSON-RPC answer (HTTP %2$u %3$s)"),
                        m_shownEndpoint.c_str(), answer.status, Shown(answer.reason).c_str());
}

void Aria2Rpc::Check(std::function<void(const std::string& error)> done) {
    Json params = Json::array();
    if (!m_token.empty()) params.push_back(m_token);
    const std::string id = std::to_string(++m_lastId);
    const Json request = {
        {"jsonrpc", "2.0"}, {"id", id}, {"method", "aria2.getVersion"}, {"params", params}};
    Send(Dump(request), [this, id, done = std::move(done)](const Answer& answer) {
        if (!answer.error.empty()) return done(answer.error);
        const std::optional<Reply> reply = ReplyTo(id, answer.status, answer.body);
        // aria2.getVersion answers with an object ({"version": ..., "enabledFeatures": ...}).
        if (!reply || (reply->refusal.empty() && !reply->result.is_object()))
            return done(NoAnswer(answer));
        if (reply->refusal.empty()) return done({});
        if (reply->refusal == "Unauthorized") return done(Refusal(reply->refusal));
        done(i18n::Format(_("aria2 at %1$s refused: %2$s"), m_shownEndpoint.c_str(),
                          Shown(reply->refusal).c_str()));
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
    const std::string id = std::to_string(++m_lastId);
    Json request = {{"jsonrpc", "2.0"}, {"id", id}};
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
    Send(Dump(request), [this, id, one, count, done = std::move(done)](const Answer& answer) {
        std::vector<Aria2Outcome> outcomes(count);
        auto failAll = [&](const std::string& why) {
            for (Aria2Outcome& outcome : outcomes) outcome.error = why;
            done(std::move(outcomes));
        };
        if (!answer.error.empty()) return failAll(answer.error);
        const std::optional<Reply> reply = ReplyTo(id, answer.status, answer.body);
        if (!reply) return failAll(NoAnswer(answer));
        if (!reply->refusal.empty()) return failAll(Refusal(reply->refusal));
        // One call answers with the GID; a multicall with an array of [GID] or an error
        // object for each call, in order, and nothing more.
        const Json& result = reply->result;
        const bool inPlaces = one || (result.is_array() && result.size() == count);
        for (std::size_t i = 0; i < count; ++i) {
            const Json* value = nullptr;
            if (one) {
                value = &result;
            } else if (inPlaces) {
                const Json& item = result[i];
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

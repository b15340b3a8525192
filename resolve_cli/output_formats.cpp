/*
 * Formats one batch entry as text for plain, JSON or aria2 output. Each form gives at least one
 * line, even for an entry without a download, so no entry goes missing from the output.
 */
#include "resolve_cli/output_formats.h"

#include <nlohmann/json.hpp>

#include "resolve/page_status.h"

namespace resolve_cli {

using Status = resolve::BatchEntry::Status;

std::string PlainLine(const resolve::BatchEntry& entry) {
    return entry.status == Status::kResolved ? entry.result + '\n' : "\n";
}

std::string JsonLine(const resolve::BatchEntry& entry) {
    // Keeps the keys in the order they are set; the default json type would sort them.
    nlohmann::ordered_json object;
    object["page"] = entry.page;
    if (!entry.code.empty()) object["code"] = entry.code;
    object["status"] = resolve::BatchStatusName(entry.status);
    if (entry.status == Status::kResolved) object["address"] = entry.result;
    if (entry.status == Status::kLoadFailed) object["error"] = entry.error;
    if (entry.status == Status::kResolved && entry.session) {
        object["referer"] = entry.session->documentAddress;
        object["user_agent"] = entry.session->userAgent;
        object["cookie"] = entry.session->cookie;
    }
    // Indent -1 puts the object on one line, and replace keeps dump from throwing on bytes that
    // are not UTF-8.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

std::string Aria2Lines(const resolve::BatchEntry& entry, std::string_view message) {
    // Tested first, as the next condition holds for skipped entries too.
    if (entry.status == Status::kSkipped) return "#\n";
    if (entry.status != Status::kResolved)
        return "# " + entry.where + ": " + OneLine(std::string(message)) + '\n';
    std::string lines = entry.result + '\n';
    if (!entry.session) return lines;
    const resolve::PageSession& session = *entry.session;
    if (!session.documentAddress.empty()) lines += " referer=" + session.documentAddress + '\n';
    if (!session.userAgent.empty()) lines += " user-agent=" + session.userAgent + '\n';
    if (!session.cookie.empty()) lines += " header=Cookie: " + session.cookie + '\n';
    return lines;
}

std::string OneLine(std::string text) {
    // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61, below 0x20, and
    // become a space.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

}  // namespace resolve_cli

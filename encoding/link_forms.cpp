#include "encoding/link_forms.h"

#include "encoding/module1.h"

namespace encoding {
namespace {

std::string MakeLink(std::string_view prefix, std::u16string_view open, std::u16string_view address,
                     std::u16string_view close) {
    std::u16string wrapped;
    wrapped.reserve(open.size() + address.size() + close.size());
    wrapped.append(open).append(address).append(close);
    std::string link(prefix);
    link += EncodeBase64(wrapped);
    return link;
}

}  // namespace

std::string ThunderLink(std::u16string_view address) {
    return MakeLink(kThunderPrefix, kThunderOpen, address, kThunderClose);
}

std::string FlashGetLink(std::u16string_view address) {
    return MakeLink(kFlashGetPrefix, kFlashGetMarker, address, kFlashGetMarker);
}

std::string QqdlLink(std::u16string_view address) { return MakeLink(kQqdlPrefix, {}, address, {}); }

}  // namespace encoding

#pragma once

// What a browser keeps of the share code and its form on the page. Written by share_code.cpp
// alone (and by a navigation, which sets the code to try).

#include <glib.h>

#include <cstdint>
#include <string>

struct TessvarnBrowser;

namespace tessvarn_webkit {

struct ShareCodeTry {
    // The share code for the pages of the navigations asked for from now on, and the one to
    // try on the page of the navigation under way, until its document has completed.
    std::string forPages;
    std::string toTry;
    // Where the code's form stands: its filling script runs, or the form has been submitted
    // and a navigation is awaited (`wait` gives up on it). Each try has its number, so that
    // an answer that comes after the try was dropped is known.
    enum class Form { kNone, kFilling, kSubmitted } form = Form::kNone;
    std::uint64_t tryNumber = 0;
    guint wait = 0;
    // The address of the document the code was filled in, and that document's generation:
    // while it is the view's, none of its forms goes to another site.
    std::string page;
    std::uint64_t document = 0;
};

/// The share code (UTF-8, "" for none) for the pages of the navigations asked for from now on.
void SetCodeForPages(TessvarnBrowser* browser, std::string code);
/// The page about to load is tried with the code for pages (`withCode`) or with none; a try
/// under way is over.
void TryCodeOnTheNextPage(TessvarnBrowser* browser, bool withCode);

}  // namespace tessvarn_webkit

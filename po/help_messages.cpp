// tessvarn_help_messages FILE: writes the paragraphs of the help that cli/'s option tables
// compose when the programs run (cli::ComposedMessages) as C++ source, each an N_() with its
// translators' notes, for xgettext: po/make_pot.cmake adds them to the messages' template as
// if they were written out in the sources.
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "cli/help_text.h"

namespace {

// `text` as a C++ string literal, a piece per line, each piece on a line of its own.
std::string Literal(std::string_view text) {
    std::string literal = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += c;
        } else if (c == '\n') {
            literal += "\\n\"\n       \"";
        } else {
            literal += c;
        }
    }
    return literal + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tessvarn_help_messages FILE\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << "// Made by tessvarn_help_messages (po/help_messages.cpp) from the option tables of\n"
           "// cli/command_table.cpp: the help's paragraphs as cli/help_text.cpp composes them.\n"
           "\n"
           "const char* const kComposedHelp[] = {\n";
    for (const cli::ComposedMessage* message : cli::ComposedMessages()) {
        for (std::string_view note : message->notes) {
            std::string_view prefix = "TRANSLATORS: ";
            while (!note.empty()) {
                const std::size_t end = note.find('\n');
                out << "    // " << prefix << note.substr(0, end) << "\n";
                note = end == std::string_view::npos ? std::string_view() : note.substr(end + 1);
                prefix = {};
            }
        }
        // A "%" of a paragraph printed as it stands is no placeholder ("%C3%B6").
        if (!message->filledIn && message->text.find('%') != std::string::npos)
            out << "    // xgettext:no-c-format\n";
        out << "    N_(" << Literal(message->text) << "),\n";
    }
    out << "};\n";
    out.close();
    if (!out) {
        std::cerr << "tessvarn_help_messages: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}

#include "formats/xml_reader.hpp"

#include <algorithm>
#include <cstring>
#include <exception>

#include <expat.h>
#include <fmt/format.h>

#include "model/utf8.hpp"

namespace morvex {

std::optional<std::string> xml_attribute(const XmlElement& element, std::string_view name) {
    const char* const* attributes = element.attributes();
    if (attributes == nullptr) return std::nullopt;
    for (std::size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
        if (name == attributes[i]) return to_utf8_lossy(attributes[i + 1]);
    }
    return std::nullopt;
}

namespace {

// The state the expat callbacks share. Callbacks never let an exception
// run through expat's C frames: it is kept and thrown again afterwards.
struct ParseState {
    XML_Parser parser = nullptr;
    XmlHandler* handler = nullptr;
    std::string text;  // the run of character data not yet delivered
    bool stopped = false;
    std::exception_ptr failure;

    void stop() {
        if (!stopped) {
            stopped = true;
            XML_StopParser(parser, XML_FALSE);
        }
    }

    template <class F>
    void guarded(F&& f) {
        if (stopped) return;
        try {
            if (f() == XmlFlow::Stop) stop();
        } catch (...) {
            failure = std::current_exception();
            stop();
        }
    }

    XmlFlow flush_text() {
        if (text.empty()) return XmlFlow::Continue;
        std::string run;
        run.swap(text);
        return handler->on_text(run);
    }
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& s = *static_cast<ParseState*>(data);
    s.guarded([&] {
        if (s.flush_text() == XmlFlow::Stop) return XmlFlow::Stop;
        return s.handler->on_start(XmlElement(name, attributes));
    });
}

void XMLCALL on_end(void* data, const XML_Char* name) {
    auto& s = *static_cast<ParseState*>(data);
    s.guarded([&] {
        if (s.flush_text() == XmlFlow::Stop) return XmlFlow::Stop;
        return s.handler->on_end(name);
    });
}

void XMLCALL on_characters(void* data, const XML_Char* characters, int length) {
    auto& s = *static_cast<ParseState*>(data);
    s.guarded([&] {
        s.text.append(characters, static_cast<std::size_t>(length));
        return XmlFlow::Continue;
    });
}

void XMLCALL on_comment(void* data, const XML_Char*) {
    auto& s = *static_cast<ParseState*>(data);
    s.guarded([&] { return s.flush_text(); });
}

void XMLCALL on_instruction(void* data, const XML_Char*, const XML_Char*) {
    auto& s = *static_cast<ParseState*>(data);
    s.guarded([&] { return s.flush_text(); });
}

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

std::expected<void, std::string> read_xml(std::string_view text, XmlHandler& handler) {
    // The callers hand over text already decoded as UTF-8, so that is the
    // encoding whatever the declaration says.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
    if (!parser) return std::unexpected(std::string("out of memory"));
    ParseState state;
    state.parser = parser.get();
    state.handler = &handler;
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_characters);
    XML_SetCommentHandler(parser.get(), on_comment);
    XML_SetProcessingInstructionHandler(parser.get(), on_instruction);

    // Fed in slices: expat takes an int length.
    constexpr std::size_t kSlice = std::size_t{1} << 24;
    std::size_t offset = 0;
    for (;;) {
        const std::size_t n = std::min(kSlice, text.size() - offset);
        const bool last = offset + n == text.size();
        const XML_Status status =
            XML_Parse(parser.get(), text.data() + offset, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
        if (state.failure) std::rethrow_exception(state.failure);
        if (state.stopped) return {};
        if (status != XML_STATUS_OK) {
            const XML_Error code = XML_GetErrorCode(parser.get());
            return std::unexpected(fmt::format("{} at line {}, column {}", XML_ErrorString(code),
                                               XML_GetCurrentLineNumber(parser.get()),
                                               XML_GetCurrentColumnNumber(parser.get())));
        }
        offset += n;
        if (last) break;
    }
    // Text after the root element's end is still delivered.
    state.guarded([&] { return state.flush_text(); });
    if (state.failure) std::rethrow_exception(state.failure);
    return {};
}

}  // namespace morvex

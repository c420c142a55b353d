#pragma once

// A thin streaming XML reader. The handler sees start tags (empty-element
// tags too, followed at once by their end), end tags and runs of text, one at
// a time, and may stop the reading early. Entity and character references are
// resolved the way XML defines; the input is taken as UTF-8 whatever the
// document declares.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace morvex {

// A start tag or empty-element tag as the reader delivers it.
class XmlElement {
public:
    // `attributes` is a null-terminated list of name, value pairs.
    XmlElement(std::string_view name, const char* const* attributes)
        : name_(name), attributes_(attributes) {}
    std::string_view name() const { return name_; }
    const char* const* attributes() const { return attributes_; }

private:
    std::string_view name_;
    const char* const* attributes_;
};

// The value of the first attribute with exactly this name, references
// resolved, as UTF-8 (invalid sequences replaced by U+FFFD); none when the
// element has no such attribute.
std::optional<std::string> xml_attribute(const XmlElement& element, std::string_view name);

enum class XmlFlow { Continue, Stop };

class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual XmlFlow on_start(const XmlElement&) { return XmlFlow::Continue; }
    virtual XmlFlow on_end(std::string_view /*name*/) { return XmlFlow::Continue; }
    // One run of character data between two markup events, references
    // resolved (a comment or processing instruction ends a run).
    virtual XmlFlow on_text(std::string_view /*text*/) { return XmlFlow::Continue; }
};

// Streams the document through the handler until its end or until the handler
// stops. An error is the reader's message with the place it was found; a stop
// asked by the handler is not an error.
std::expected<void, std::string> read_xml(std::string_view text, XmlHandler& handler);

}  // namespace morvex

// Builds the element index over a document text in one pass of the node scanner.
#pragma once
#include <string>

#include "xml/XmlRecords.h"

namespace quelo {
namespace xmlimpl {

struct ParseResult {
    bool wellFormed = false;
    // The parse's text: the first problem met, or the verdict on the root ("Empty document",
    // "No root element", "Root element has sibling"); empty for a well-formed document.
    std::wstring text;
};

// Replaces the content of `records` with the index of `text`. Iterative throughout, so deep
// nesting costs memory in proportion to the text, never stack. Throws only std::bad_alloc.
ParseResult buildIndex(const std::wstring& text, RecordStore& records);

} // namespace xmlimpl
} // namespace quelo

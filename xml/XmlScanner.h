// The tolerant node scanner: cuts the document text into nodes, one at a time.
#pragma once
#include <cstddef>
#include <string>

namespace quelo {
namespace xmlimpl {

enum class NodeKind {
    End, // end of the text
    Whitespace,
    Text,
    StartTag,
    EndTag,
    Instruction, // processing instruction
    Comment,
    CData,
    Declaration, // document type or markup declaration
    Error,
};

struct Node {
    NodeKind kind = NodeKind::End;
    std::size_t start = 0;
    std::size_t length = 0;
    // Start tag: its name; end tag: the range of its name; instruction: its target.
    std::size_t nameStart = 0;
    std::size_t nameLength = 0;
    bool selfClosing = false;
    // Error: what was wrong ("tag name character", "Element tag", ...) and whether the text
    // ended inside the node.
    const wchar_t* problem = nullptr;
    bool unterminated = false;

    // "Incorrect <problem> at offset <start>" or "<problem> at offset <start> unterminated".
    std::wstring message() const;
};

// Scans the node that begins at `pos` (<= length). The node never runs past `length`, and
// its length is 0 only for End.
Node scanNode(const wchar_t* text, std::size_t length, std::size_t pos);

} // namespace xmlimpl
} // namespace quelo

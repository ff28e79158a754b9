// The XML document: the one reader and writer of XML text in the updater and the launcher.
//
// The whole document is kept as one UTF-16 string with an index of its elements built over it.
// Callers walk the elements with three positions (parent, current, child) and read or write
// attributes; element text, CDATA and comments are parsed but never read through this class.
// Edits change the text in place and shift the index, so the text is always the exact
// serialisation of the document and SaveFile writes it unchanged (as UTF-8).
//
// The parser is tolerant: every input ends in an index, a result text describing the first
// problem met, and a well-formedness verdict. A document that is not well-formed is to be
// treated as absent by callers. No operation throws.
//
// Typical use:
//   XML x;
//   if (!x.LoadFile(path)) ...;                  // false: unreadable or not well-formed
//   if (x.FindElement(L"Launcher")) {
//       x.IntoElement();
//       while (x.FindElement(L"Version")) { std::wstring v = x.GetAttribute(L"Name"); }
//   }
// and for writing:
//   x.SetDoc(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
//   x.AddElement(L"Root"); x.SetAttribute(L"a", L"v"); x.SaveFile(path);
//
// Names are compared case-sensitively everywhere.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quelo {

class XML {
public:
    // Index of an element record; 0 means "none". Record 0 stands for the document itself, its
    // first child is the root element. Values stay valid while elements are added.
    using Pos = std::uint32_t;

    // A string argument: a C string (a null pointer counts as the empty string) or a
    // std::wstring (its whole length counts). Only valid during the call it is passed to.
    class Str {
    public:
        Str() : data_(L""), size_(0) {}
        Str(const wchar_t* s);      // NOLINT: implicit on purpose
        Str(const std::wstring& s); // NOLINT: implicit on purpose
        const wchar_t* data() const { return data_; }
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }

    private:
        const wchar_t* data_;
        std::size_t size_;
    };

    // An empty document; the result text is then "Empty document".
    XML();
    ~XML();
    // Moving hands the document over; the source is left a valid (empty or swapped) document.
    XML(XML&& other);
    XML& operator=(XML&& other) noexcept;
    XML(const XML&) = delete;
    XML& operator=(const XML&) = delete;

    // --- Reading -------------------------------------------------------------------------

    // Replaces the text with `text`, clears the result text and parses. Resets all three
    // positions to 0. True when the document is well-formed.
    bool SetDoc(Str text);
    // Reads the file as bytes, decodes it from UTF-8 and parses it. Resets the positions.
    // True when the file could be opened and the text is well-formed. The result text is
    // "<n> bytes to <m> wide chars", followed by ", " and the parse's text when there is one;
    // when the file cannot be opened, the C library's message for the error number.
    bool LoadFile(Str path);

    // The whole document text (exactly what SaveFile writes).
    const std::wstring& GetDoc() const;
    // Outcome of the last load, parse or save (empty after a clean SetDoc).
    const std::wstring& GetResultText() const;
    // Verdict of the last parse: no error met, a root element exists and it has no sibling.
    bool IsWellFormed() const;

    // --- Navigation ----------------------------------------------------------------------

    // From the element after the current one (or the parent's first child when the current
    // position is 0), takes the first sibling named `name` (any element when empty or null):
    // current := it, child := 0. Not found: positions unchanged, false.
    bool FindElement(Str name = Str());
    // When the current position is 0, first does FindElement() with no name. Then, among the
    // current element's children from the one after the child position (or from the first
    // child when it is 0), takes the first named `name` (any when empty): child := it.
    // Not found: false, child position unchanged.
    bool FindChildElement(Str name = Str());
    // parent := current, current := child, child := 0. False when there is no current element.
    bool IntoElement();
    // child := current, current := parent, parent := its parent. False when the parent is 0.
    bool OutOfElement();

    Pos GetParentPos() const;
    Pos GetCurrentPos() const;
    Pos GetChildPos() const;

    // Value of attribute `name` of the element at `pos`, entities decoded; empty when absent,
    // when `pos` is 0 or no element, or when there is no current element (whatever `pos`).
    // An attribute written without "=" has its own name as value.
    std::wstring GetAttribute(Pos pos, Str name) const;
    // The same for the current and for the child position.
    std::wstring GetAttribute(Str name) const;
    std::wstring GetChildAttribute(Str name) const;

    // --- Editing and saving --------------------------------------------------------------

    // Sets attribute `name` of the element at `pos` to `value` (escaped, in double quotes):
    // replaces an existing value or appends the attribute at the end of the start tag.
    // False, and nothing changed, when `pos` is 0 or no element, when there is no current
    // element (whatever `pos`), when `name` is empty, or when the edited start tag would no
    // longer read back as the same tag (only odd tags, e.g. an unquoted value running into
    // the closing "/>").
    bool SetAttribute(Pos pos, Str name, Str value);
    // The same for the current and for the child position.
    bool SetAttribute(Str name, Str value);
    bool SetChildAttribute(Str name, Str value);

    // Inserts the empty element "<name/>" and a CRLF after the current element, or as the
    // last child of the parent when the current position is 0 (a self-closing parent is
    // opened into a start and end tag). The new element becomes current, child := 0.
    // False, and nothing changed, when `name` is empty or would not read back as the whole
    // name of an empty element (it holds whitespace, "/", ">" or starts with a character
    // that cannot open a tag), or when a self-closing parent has a name its own end tag
    // would not match (such as "a<b").
    bool AddElement(Str name);

    // Writes the text as UTF-8 (no byte-order mark), creating or truncating the file.
    // True when written; the result text is "<m> wide chars to <n> bytes", or the C
    // library's message for the error number on failure.
    bool SaveFile(Str path);

private:
    class Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace quelo

// The class is used by its plain name throughout the updater and the launcher.
using quelo::XML;

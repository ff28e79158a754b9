// The state behind XML: the text, its element index, the three positions and the result
// text, with reading, navigation, editing and saving. XML forwards here; tests look inside.
#pragma once
#include <cstddef>
#include <string>

#include "xml/XmlRecords.h"

namespace quelo {
namespace xmlimpl {

struct Name {
    const wchar_t* data;
    std::size_t size;
};

class Document {
public:
    Document();

    bool setDoc(const wchar_t* text, std::size_t length);
    bool loadFile(const std::wstring& path);
    bool saveFile(const std::wstring& path);

    bool findElement(Name name);
    bool findChildElement(Name name);
    bool intoElement();
    bool outOfElement();

    std::wstring getAttribute(Pos pos, Name name) const;
    bool setAttribute(Pos pos, Name name, Name value);
    bool addElement(Name name);

    // Leaves an empty, not well-formed document with `message` as the result text; used when
    // memory runs out half-way through an operation.
    void fail(const std::wstring& message);

    const std::wstring& text() const { return text_; }
    const std::wstring& resultText() const { return result_; }
    bool wellFormed() const { return wellFormed_; }
    const RecordStore& records() const { return records_; }
    Pos parentPos() const { return parent_; }
    Pos currentPos() const { return current_; }
    Pos childPos() const { return child_; }

private:
    void parse(const std::wstring* loadMessage);
    bool isElement(Pos pos) const { return pos != 0 && pos < records_.size(); }
    bool elementNamed(Pos pos, Name name) const;
    // Replaces text[at, at + removed) by `inserted`, then shifts the index: records that
    // begin at or after the end of the replaced stretch move, and `enclosing` and every
    // element around it, up to record 0, grow by the difference.
    void edit(std::size_t at, std::size_t removed, const std::wstring& inserted, Pos enclosing);
    // True when, with text[at, ...) preceded by `inserted`, scanning from `from` (where a
    // node of the text begins) meets a self-closing start tag of `tagLength` at `tagAt`.
    bool insertionScansAsTag(std::size_t from, std::size_t at, const std::wstring& inserted, std::size_t tagAt,
                             std::size_t tagLength) const;

    std::wstring text_;
    RecordStore records_;
    std::wstring result_;
    bool wellFormed_ = false;
    Pos parent_ = 0;
    Pos current_ = 0;
    Pos child_ = 0;
};

// The C library's message for an error number, cut before its first CR or LF.
std::wstring errorText(int error);

} // namespace xmlimpl
} // namespace quelo

/*
 * Forwards each call on an XML object to the document it owns, which holds the text, the element
 * index and the three positions. String arguments are passed on as borrowed pointer and length
 * pairs, except file paths, which are copied into strings. Loading, saving and editing run through
 * guarded(), which turns an allocation failure into a false result and an emptied document.
 * Navigation and the plain getters call the document directly.
 */
#include "xml/XML.h"

#include <cerrno>
#include <cwchar>
#include <new>
#include <stdexcept>

#include "xml/XmlDocument.h"

namespace quelo {

namespace {
// Borrows the characters without copying, so the result is good only while the caller's string
// lives.
xmlimpl::Name name(const XML::Str& s)
{
    return xmlimpl::Name{s.data(), s.size()};
}
std::wstring owned(const XML::Str& s)
{
    return std::wstring(s.data(), s.size());
}
} // namespace

// The null test guards both initialisers, since wcslen must not be given a null pointer.
XML::Str::Str(const wchar_t* s) : data_(s ? s : L""), size_(s ? std::wcslen(s) : 0)
{}
// Takes the stored length, so a null character inside the string does not cut it short.
XML::Str::Str(const std::wstring& s) : data_(s.c_str()), size_(s.size())
{}

// The document lives behind a pointer so that the index layout can change without touching
// the callers.
class XML::Impl : public xmlimpl::Document {};

XML::XML() : d_(new Impl)
{}
XML::~XML() = default;
// A moved-from document is an empty one again, never a null pointer waiting to crash.
XML::XML(XML&& other) : d_(std::move(other.d_))
{
    // The move left the source's pointer null, and every method dereferences it. This allocation
    // can throw, so the constructor is not noexcept, unlike the assignment, which only swaps.
    other.d_.reset(new Impl);
}
XML& XML::operator=(XML&& other) noexcept
{
    d_.swap(other.d_);
    return *this;
}

// Running out of memory leaves an empty document with the C library's message for ENOMEM;
// nothing escapes to the caller.
template <typename Operation>
bool guarded(xmlimpl::Document& doc, Operation operation)
{
    try {
        return operation();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {}
    // fail() drops the text, the index and the positions, so running out of memory in a single
    // edit costs the whole document and not just that edit.
    doc.fail(xmlimpl::errorText(ENOMEM));
    return false;
}

bool XML::SetDoc(Str text)
{
    return guarded(*d_, [&] { return d_->setDoc(text.data(), text.size()); });
}
bool XML::LoadFile(Str path)
{
    return guarded(*d_, [&] { return d_->loadFile(owned(path)); });
}
bool XML::SaveFile(Str path)
{
    return guarded(*d_, [&] { return d_->saveFile(owned(path)); });
}

const std::wstring& XML::GetDoc() const
{
    return d_->text();
}
const std::wstring& XML::GetResultText() const
{
    return d_->resultText();
}
bool XML::IsWellFormed() const
{
    return d_->wellFormed();
}

bool XML::FindElement(Str n)
{
    return d_->findElement(name(n));
}
bool XML::FindChildElement(Str n)
{
    return d_->findChildElement(name(n));
}
bool XML::IntoElement()
{
    return d_->intoElement();
}
bool XML::OutOfElement()
{
    return d_->outOfElement();
}

XML::Pos XML::GetParentPos() const
{
    return d_->parentPos();
}
XML::Pos XML::GetCurrentPos() const
{
    return d_->currentPos();
}
XML::Pos XML::GetChildPos() const
{
    return d_->childPos();
}

std::wstring XML::GetAttribute(Pos pos, Str n) const
{
    // A const read cannot reset the document, so it does not use guarded(). A failed allocation
    // looks like an absent attribute, and the document stays as it was.
    try {
        return d_->getAttribute(pos, name(n));
    } catch (const std::bad_alloc&) {
        return std::wstring();
    }
}
std::wstring XML::GetAttribute(Str n) const
{
    return GetAttribute(d_->currentPos(), n);
}
std::wstring XML::GetChildAttribute(Str n) const
{
    return GetAttribute(d_->childPos(), n);
}

bool XML::SetAttribute(Pos pos, Str n, Str value)
{
    // The value travels in a Name too, simply as a pointer and a length; the document escapes it
    // before writing.
    return guarded(*d_, [&] { return d_->setAttribute(pos, name(n), name(value)); });
}
bool XML::SetAttribute(Str n, Str value)
{
    return SetAttribute(d_->currentPos(), n, value);
}
bool XML::SetChildAttribute(Str n, Str value)
{
    return SetAttribute(d_->childPos(), n, value);
}

bool XML::AddElement(Str n)
{
    return guarded(*d_, [&] { return d_->addElement(name(n)); });
}

} // namespace quelo

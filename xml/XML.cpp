#include "xml/XML.h"

#include <cwchar>

namespace quelo {

XML::Str::Str(const wchar_t* s) : data_(s ? s : L""), size_(s ? std::wcslen(s) : 0) {}
XML::Str::Str(const std::wstring& s) : data_(s.c_str()), size_(s.size()) {}

class XML::Impl {
public:
    std::wstring text;
    std::wstring result = L"Empty document";
    bool wellFormed = false;
    Pos parent = 0, current = 0, child = 0;
};

XML::XML() : d_(new Impl) {}
XML::~XML() = default;
XML::XML(XML&&) noexcept = default;
XML& XML::operator=(XML&&) noexcept = default;

bool XML::SetDoc(Str) { return false; }
bool XML::LoadFile(Str) { return false; }
const std::wstring& XML::GetDoc() const { return d_->text; }
const std::wstring& XML::GetResultText() const { return d_->result; }
bool XML::IsWellFormed() const { return d_->wellFormed; }
bool XML::FindElement(Str) { return false; }
bool XML::FindChildElement(Str) { return false; }
bool XML::IntoElement() { return false; }
bool XML::OutOfElement() { return false; }
XML::Pos XML::GetParentPos() const { return d_->parent; }
XML::Pos XML::GetCurrentPos() const { return d_->current; }
XML::Pos XML::GetChildPos() const { return d_->child; }
std::wstring XML::GetAttribute(Pos, Str) const { return std::wstring(); }
std::wstring XML::GetAttribute(Str) const { return std::wstring(); }
std::wstring XML::GetChildAttribute(Str) const { return std::wstring(); }
bool XML::SetAttribute(Pos, Str, Str) { return false; }
bool XML::SetAttribute(Str, Str) { return false; }
bool XML::SetChildAttribute(Str, Str) { return false; }
bool XML::AddElement(Str) { return false; }
bool XML::SaveFile(Str) { return false; }

} // namespace quelo

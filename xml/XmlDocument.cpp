#include "xml/XmlDocument.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "xml/XmlAttributes.h"
#include "xml/XmlIndexBuilder.h"
#include "xml/XmlNames.h"
#include "xml/XmlScanner.h"
#include "xml/XmlUtf8.h"

namespace quelo {
namespace xmlimpl {

namespace {

// Closes a C stream on every path out of a function.
class File {
public:
    explicit File(FILE* f) : f_(f) {}
    ~File()
    {
        if (f_) std::fclose(f_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    FILE* get() const { return f_; }
    // Closes now; false when the close (the final flush) failed.
    bool close()
    {
        FILE* f = f_;
        f_ = nullptr;
        return f == nullptr || std::fclose(f) == 0;
    }

private:
    FILE* f_;
};

std::wstring elementName(const std::wstring& text, const ElementRecord& r)
{
    std::size_t begin = r.start + 1;
    std::size_t end = r.start + r.startTagLength;
    std::size_t q = begin;
    while (q < end && !endsTagName(text[q])) ++q;
    return text.substr(begin, q - begin);
}

} // namespace

std::wstring errorText(int error)
{
    const wchar_t* message = _wcserror(error);
    std::wstring text = message ? message : L"";
    std::size_t cut = text.find_first_of(L"\r\n");
    if (cut != std::wstring::npos) text.erase(cut);
    return text;
}

Document::Document()
{
    setDoc(L"", 0);
}

void Document::fail(const std::wstring& message)
{
    std::wstring().swap(text_);
    wellFormed_ = false;
    parent_ = current_ = child_ = 0;
    try {
        records_.reset(1);
    } catch (...) {}
    result_ = message;
}

void Document::parse(const std::wstring* loadMessage)
{
    ParseResult parsed = buildIndex(text_, records_);
    wellFormed_ = parsed.wellFormed;
    parent_ = current_ = child_ = 0;
    if (!loadMessage)
        result_ = parsed.text;
    else if (parsed.text.empty())
        result_ = *loadMessage;
    else
        result_ = *loadMessage + L", " + parsed.text;
}

bool Document::setDoc(const wchar_t* text, std::size_t length)
{
    text_.assign(text, length);
    result_.clear();
    parse(nullptr);
    return wellFormed_;
}

namespace {

// Opens a file for reading as a C stream. Other processes may go on reading, writing, and
// renaming or replacing the file meanwhile (a writer that replaces it atomically must not
// fail because of a reader), and a sharing violation from a writer that holds the file for
// a moment is waited out briefly.
FILE* openForReading(const std::wstring& path)
{
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0;; ++attempt) {
        h = ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        DWORD error = ::GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) || attempt >= 50) break;
        ::Sleep(20);
    }
    if (h != INVALID_HANDLE_VALUE) {
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
        if (fd == -1) {
            ::CloseHandle(h);
        } else {
            FILE* f = _wfdopen(fd, L"rb");
            if (f) return f;
            _close(fd);
        }
    }
    // The C library's own open sets errno, whose message is the result text of a failed load.
    return _wfopen(path.c_str(), L"rb");
}

} // namespace

bool Document::loadFile(const std::wstring& path)
{
    parent_ = current_ = child_ = 0;
    FILE* raw = openForReading(path);
    if (!raw) {
        result_ = errorText(errno);
        return false;
    }
    File file(raw);
    std::wstring().swap(text_);
    // One read of the size the file has; whatever follows (a file still growing) is appended.
    std::string bytes;
    long long size = _filelengthi64(_fileno(raw));
    if (size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        bytes.resize(std::fread(&bytes[0], 1, bytes.size(), raw));
    }
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, raw)) > 0) bytes.append(chunk, got);
    file.close();
    decodeUtf8(bytes.data(), bytes.size(), text_);
    std::wstring message =
        std::to_wstring(bytes.size()) + L" bytes to " + std::to_wstring(text_.size()) + L" wide chars";
    std::string().swap(bytes);
    parse(&message);
    return wellFormed_;
}

bool Document::saveFile(const std::wstring& path)
{
    FILE* raw = _wfopen(path.c_str(), L"wb");
    if (!raw) {
        result_ = errorText(errno);
        return false;
    }
    File file(raw);
    // Unbuffered, so that the whole text goes out in one write.
    std::setvbuf(raw, nullptr, _IONBF, 0);
    std::string bytes = encodeUtf8(text_);
    std::size_t written = 0;
    int error = 0;
    if (!bytes.empty()) {
        errno = 0;
        written = std::fwrite(bytes.data(), 1, bytes.size(), raw);
        if (written != bytes.size()) error = errno ? errno : EIO;
    }
    errno = 0;
    if (!file.close() && error == 0) error = errno ? errno : EIO;
    result_ = std::to_wstring(text_.size()) + L" wide chars to " + std::to_wstring(written) + L" bytes";
    if (error != 0) {
        result_ = errorText(error);
        return false;
    }
    return true;
}

bool Document::elementNamed(Pos pos, Name name) const
{
    if (name.size == 0) return true;
    const ElementRecord& r = records_[pos];
    std::size_t p = r.start + 1;
    std::size_t end = r.start + r.startTagLength;
    while (p < end && isSpace(text_[p])) ++p;
    std::size_t length = nameTokenLength(text_.data(), p, end);
    return nameMatches(name.data, name.size, text_.data() + p, length);
}

bool Document::findElement(Name name)
{
    Pos r = current_ ? records_[current_].next : records_[parent_].firstChild;
    for (; r != 0; r = records_[r].next) {
        if (elementNamed(r, name)) {
            current_ = r;
            child_ = 0;
            return true;
        }
    }
    return false;
}

bool Document::findChildElement(Name name)
{
    if (current_ == 0 && !findElement(Name{L"", 0})) return false;
    Pos r = child_ ? records_[child_].next : records_[current_].firstChild;
    for (; r != 0; r = records_[r].next) {
        if (elementNamed(r, name)) {
            child_ = r;
            return true;
        }
    }
    return false;
}

bool Document::intoElement()
{
    if (current_ == 0) return false;
    parent_ = current_;
    current_ = child_;
    child_ = 0;
    return true;
}

bool Document::outOfElement()
{
    if (parent_ == 0) return false;
    child_ = current_;
    current_ = parent_;
    parent_ = records_[parent_].parent;
    return true;
}

std::wstring Document::getAttribute(Pos pos, Name name) const
{
    if (current_ == 0 || !isElement(pos) || name.size == 0) return std::wstring();
    const ElementRecord& r = records_[pos];
    AttributeScan scan = scanAttributes(text_.data(), r.start, r.start + r.startTagLength, name.data, name.size);
    if (!scan.found) return std::wstring();
    return decodeEntities(text_.data() + scan.valueStart, scan.valueEnd - scan.valueStart);
}

void Document::edit(std::size_t at, std::size_t removed, const std::wstring& inserted, Pos enclosing)
{
    std::size_t newLength = text_.size() - removed + inserted.size();
    if (text_.capacity() < newLength) text_.reserve(newLength + newLength / 2 + 128);
    text_.replace(at, removed, inserted);
    std::uint32_t d = std::uint32_t(inserted.size()) - std::uint32_t(removed);
    std::uint32_t from = std::uint32_t(at + removed);
    for (Pos r = 1; r < records_.size(); ++r) {
        ElementRecord& rec = records_[r];
        if (rec.start >= from) rec.start += d;
    }
    for (Pos e = enclosing;; e = records_[e].parent) {
        records_[e].length += d;
        if (e == 0) break;
    }
}

bool Document::setAttribute(Pos pos, Name name, Name value)
{
    if (current_ == 0 || !isElement(pos) || name.size == 0) return false;
    const ElementRecord& r = records_[pos];
    AttributeScan scan = scanAttributes(text_.data(), r.start, r.start + r.startTagLength, name.data, name.size);
    std::wstring quoted = L"\"" + escapeValue(value.data, value.size) + L"\"";
    std::wstring inserted;
    std::size_t at, removed = 0;
    if (scan.found && !scan.bare) {
        inserted = quoted;
        at = scan.stretchStart;
        removed = scan.stretchEnd - scan.stretchStart;
    } else if (scan.found) {
        inserted = L"=" + quoted;
        at = scan.stretchStart;
    } else {
        inserted = L" " + std::wstring(name.data, name.size) + L"=" + quoted;
        at = scan.insertAt;
    }
    // The edited start tag must still read as one tag that closes itself exactly when it did
    // before; odd tags (a value running into the closing slash, a stray quote) could otherwise
    // turn into a different structure on the next load.
    std::wstring tag = text_.substr(r.start, r.startTagLength);
    tag.replace(at - r.start, removed, inserted);
    Node check = scanNode(tag.data(), tag.size(), 0);
    bool selfClosing = r.endTagLength == 0 && !r.has(ElementRecord::NotEnded);
    if (check.kind != NodeKind::StartTag || check.length != tag.size() || check.selfClosing != selfClosing)
        return false;
    std::uint32_t d = std::uint32_t(inserted.size()) - std::uint32_t(removed);
    edit(at, removed, inserted, pos);
    records_[pos].startTagLength += d;
    return true;
}

bool Document::insertionScansAsTag(std::size_t from, std::size_t at, const std::wstring& inserted, std::size_t tagAt,
                                   std::size_t tagLength) const
{
    std::wstring probe = text_.substr(from, at - from);
    probe.append(inserted, 0, tagAt - at + tagLength);
    std::size_t target = tagAt - from;
    std::size_t p = 0;
    while (p < target) {
        Node node = scanNode(probe.data(), probe.size(), p);
        if (node.kind == NodeKind::End) return false;
        p = node.start + node.length;
    }
    if (p != target) return false;
    Node node = scanNode(probe.data(), probe.size(), p);
    return node.kind == NodeKind::StartTag && node.selfClosing && node.length == tagLength;
}

bool Document::addElement(Name name)
{
    if (name.size == 0) return false;
    std::wstring tag = L"<" + std::wstring(name.data, name.size) + L"/>";
    // Only a name that reads back as the whole name of an empty element, or the index would
    // describe a different document than the text.
    Node check = scanNode(tag.data(), tag.size(), 0);
    if (check.kind != NodeKind::StartTag || !check.selfClosing || check.length != tag.size() ||
        check.nameLength != name.size)
        return false;
    std::wstring line = tag + L"\r\n";

    // Where the new text goes: the stretch it replaces, the text itself, where the new tag
    // begins, and a place before it where a node of the old text begins, to scan from.
    Pos parent;
    std::size_t at, removed = 0, start, scanFrom;
    std::wstring inserted;
    bool opensParent = false;
    std::wstring parentName;
    if (current_ != 0) {
        parent = records_[current_].parent;
        const ElementRecord& cur = records_[current_];
        std::size_t place = cur.start + cur.length;
        std::size_t q = place;
        while (q < text_.size() && isSpace(text_[q])) ++q;
        if (q == text_.size() || text_[q] == L'<') place = q;
        at = start = place;
        inserted = line;
        scanFrom = cur.start;
    } else {
        parent = parent_;
        const ElementRecord& p = records_[parent];
        // An element that was never closed is only its start tag; what follows it scans as
        // its siblings, so nothing placed after it could read back as its child.
        if (parent != 0 && p.has(ElementRecord::NotEnded)) return false;
        bool selfClosing = parent != 0 && p.endTagLength == 0 && p.startTagLength >= 3 &&
                           text_[p.start + p.startTagLength - 2] == L'/';
        bool emptyPair = parent != 0 && p.endTagLength != 0 && p.length == p.startTagLength + p.endTagLength;
        if (selfClosing) {
            // "<p/>" opens into "<p>" CRLF new line "</p>". An odd name whose end tag would
            // not match its own start tag ("<a<b/>") cannot be opened.
            parentName = elementName(text_, p);
            std::size_t tokenLength = nameTokenLength(text_.data(), p.start + 1, p.start + p.startTagLength);
            if (!nameMatches(parentName.data(), parentName.size(), text_.data() + p.start + 1, tokenLength))
                return false;
            at = p.start + p.startTagLength - 2;
            removed = 1;
            inserted = L">\r\n" + line + L"</" + parentName;
            start = at + 3;
            opensParent = true;
            scanFrom = p.start;
        } else if (emptyPair) {
            at = p.start + p.startTagLength;
            inserted = L"\r\n" + line;
            start = at + 2;
            scanFrom = p.start;
        } else {
            std::size_t place = parent == 0 ? text_.size() : p.start + p.length - p.endTagLength;
            std::size_t q = place;
            while (q < text_.size() && isSpace(text_[q])) ++q;
            if (q == text_.size() || text_[q] == L'<') place = q;
            at = start = place;
            inserted = line;
            if (parent != 0)
                scanFrom = p.start;
            else
                scanFrom = p.firstChild != 0 ? records_[records_[p.firstChild].prev].start : 0;
        }
    }
    // A broken node just before the place (an end tag or a comment that never finishes, say)
    // would swallow the new tag, and the index would describe a different text: refuse then.
    if (!insertionScansAsTag(scanFrom, at, inserted, start, tag.size())) return false;
    edit(at, removed, inserted, parent);
    if (opensParent) {
        ElementRecord& opened = records_[parent];
        opened.startTagLength -= 1;
        opened.endTagLength = std::uint32_t(parentName.size() + 3);
    }

    Pos n = records_.add();
    ElementRecord& rec = records_[n];
    rec.start = std::uint32_t(start);
    rec.length = rec.startTagLength = std::uint32_t(tag.size());
    rec.endTagLength = 0;
    rec.setLevel(parent == 0 ? 0 : records_[parent].level() + 1);
    rec.parent = parent;
    if (current_ != 0) {
        ElementRecord& cur = records_[current_];
        rec.prev = current_;
        rec.next = cur.next;
        if (cur.next != 0)
            records_[cur.next].prev = n;
        else
            records_[records_[parent].firstChild].prev = n;
        cur.next = n;
    } else {
        ElementRecord& p = records_[parent];
        if (p.firstChild == 0) {
            p.firstChild = n;
            rec.prev = n;
            rec.setFlag(ElementRecord::FirstChild);
        } else {
            ElementRecord& first = records_[p.firstChild];
            records_[first.prev].next = n;
            rec.prev = first.prev;
            first.prev = n;
        }
    }
    current_ = n;
    child_ = 0;
    return true;
}

} // namespace xmlimpl
} // namespace quelo

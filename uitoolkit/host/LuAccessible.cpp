/*
 * Answers accessibility clients' questions about an item tree with small reference-counted COM
 * objects, one per item asked about. A client calls the accessor methods directly, or turns a name
 * into an id through the name table and passes that id to Invoke, which forwards to the same
 * accessors. Each accessor that takes a child argument and reports on it first resolves that
 * argument to an item, then reads the item live, so no text or geometry is cached here. Moving to
 * a parent or child creates a further object bound to the same window handle.
 */
#include "uitoolkit/host/LuAccessible.h"

#include <cwchar>

#include "uitoolkit/core/LuGuardedPtr.h"
#include "uitoolkit/scene/LuGraphicsItem.h"

const IID kLuIidAccessible = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

namespace {

struct DispName {
    const wchar_t* name;
    long id;
};
// Searched linearly by luAccessibleDispId with an exact, case-sensitive comparison. No entry may
// use id 0, because 0 is the lookup's "not found" answer.
const DispName kNames[] = {
    {L"accParent", -5000},
    {L"accChildCount", -5001},
    {L"accChild", -5002},
    {L"accName", -5003},
    {L"accValue", -5004},
    {L"accDescription", -5005},
    {L"accRole", -5006},
    {L"accState", -5007},
    {L"accHelp", -5008},
    {L"accHelpTopic", -5009},
    {L"accKeyboardShortcut", -5010},
    {L"accFocus", -5011},
    {L"accSelection", -5012},
    {L"accDefaultAction", -5013},
    {L"accSelect", -5014},
    {L"accLocation", -5015},
    {L"accNavigate", -5016},
    {L"accHitTest", -5017},
    {L"accDoDefaultAction", -5018},
};

// Turns an empty string into a null BSTR, which text() then reports as S_FALSE. Otherwise it
// allocates a new BSTR that the receiving client has to free with SysFreeString.
BSTR bstr(const LuString& s)
{
    return s.isEmpty() ? nullptr : ::SysAllocStringLen(s.c_str(), static_cast<UINT>(s.length()));
}

// Lives on the heap and is owned by its reference count. The destructor is private, so outside
// code cannot delete it or place it on the stack; the last Release does the deleting.
class Accessible : public IAccessible {
public:
    Accessible(LuGraphicsItem* item, HWND hwnd) : item_(item), hwnd_(hwnd) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (!out) return E_POINTER;
        // All three interfaces share one pointer, since IAccessible derives from IDispatch and
        // that from IUnknown. Comparing the IUnknown pointers of one object therefore works as COM
        // identity requires.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kLuIidAccessible) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The decremented value is kept in a local because refs_ no longer exists once the object
        // has deleted itself.
        const LONG n = ::InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }

    // IDispatch: the names map to the published ids; properties are read through Invoke.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override
    {
        if (n) *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        HRESULT hr = S_OK;
        // An unknown name does not stop the loop: its slot gets DISPID_UNKNOWN and the remaining
        // names are still resolved. For {"accName", "foo"} the ids are -5003 and DISPID_UNKNOWN,
        // and the call returns DISP_E_UNKNOWNNAME.
        for (UINT i = 0; i < count; ++i) {
            const long id = luAccessibleDispId(names[i]);
            ids[i] = id != 0 ? id : DISPID_UNKNOWN;
            if (id == 0) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    // Serves late-bound property reads. Where the getter fills just a payload field, the case sets
    // the variant type itself; role and state write the whole VARIANT. An id without a case gives
    // DISP_E_MEMBERNOTFOUND, even if GetIDsOfNames can produce it.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT*) override
    {
        if (!(flags & DISPATCH_PROPERTYGET) || !result) return DISP_E_MEMBERNOTFOUND;
        VARIANT self;
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        // A read without arguments means the object itself, so a script can ask for accName
        // without naming a child.
        const VARIANT child = params && params->cArgs > 0 ? params->rgvarg[0] : self;
        ::VariantInit(result);
        switch (id) {
        case -5001:
            result->vt = VT_I4;
            return get_accChildCount(&result->lVal);
        case -5003:
            result->vt = VT_BSTR;
            return get_accName(child, &result->bstrVal);
        case -5004:
            result->vt = VT_BSTR;
            return get_accValue(child, &result->bstrVal);
        case -5005:
            result->vt = VT_BSTR;
            return get_accDescription(child, &result->bstrVal);
        case -5006:
            return get_accRole(child, result);
        case -5007:
            return get_accState(child, result);
        case -5008:
            result->vt = VT_BSTR;
            return get_accHelp(child, &result->bstrVal);
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        LuGraphicsItem* item = item_.get();
        // The root item has no parent here and answers S_FALSE with a null pointer, as does an
        // object whose item is gone.
        if (!item || !item->parentItem()) return S_FALSE;
        *out = luCreateAccessible(item->parentItem(), hwnd_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* out) override
    {
        if (!out) return E_POINTER;
        // A vanished item counts as having no children rather than being an error.
        LuGraphicsItem* item = item_.get();
        *out = item ? static_cast<long>(item->childItems().size()) : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Uses childOf rather than target, so CHILDID_SELF (0) is refused with E_INVALIDARG. The
        // returned object starts with one reference, which passes to the client.
        LuGraphicsItem* c = childOf(child);
        if (!c) return E_INVALIDARG;
        *out = luCreateAccessible(c, hwnd_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override
    {
        // The explicit accessible name wins and the item's plain name is the fallback. If both are
        // empty the client gets null and S_FALSE.
        return text(child, out, [](LuGraphicsItem* i) {
            const LuString n = i->accessibleName();
            return n.isEmpty() ? i->name() : n;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override
    {
        return text(child, out, [](LuGraphicsItem* i) { return i->accessibleValue(); });
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override
    {
        return text(child, out, [](LuGraphicsItem* i) { return i->accessibleDescription(); });
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override
    {
        if (!out) return E_POINTER;
        LuGraphicsItem* i = target(child);
        if (!i) return E_INVALIDARG;
        out->vt = VT_I4;
        // The role is derived from the item's place in the tree, and the parent test comes first:
        // a root is a client area even without children. Below it, a leaf reads as static text and
        // an item with children as a grouping.
        out->lVal = !i->parentItem()          ? ROLE_SYSTEM_CLIENT
                    : i->childItems().empty() ? ROLE_SYSTEM_STATICTEXT
                                              : ROLE_SYSTEM_GROUPING;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override
    {
        if (!out) return E_POINTER;
        LuGraphicsItem* i = target(child);
        if (!i) return E_INVALIDARG;
        out->vt = VT_I4;
        // The state is a bit mask of exceptions: a visible, enabled item yields 0, and a hidden,
        // disabled one has both bits set.
        out->lVal =
            (i->isVisibleInTree() ? 0 : STATE_SYSTEM_INVISIBLE) | (i->isEnabled() ? 0 : STATE_SYSTEM_UNAVAILABLE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override
    {
        return text(child, out, [](LuGraphicsItem* i) { return i->toolTip(); });
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override
    {
        if (file) *file = nullptr;
        if (topic) *topic = 0;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* out) override
    {
        if (out) *out = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override
    {
        // Focus and selection are not reported: the empty variant with S_FALSE tells the client
        // there is none, and the output is left in a defined state.
        if (out) out->vt = VT_EMPTY;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override
    {
        if (out) out->vt = VT_EMPTY;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT, BSTR* out) override
    {
        if (out) *out = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE accSelect(long, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* w, long* h, VARIANT child) override
    {
        LuGraphicsItem* i = target(child);
        if (!i || !x || !y || !w || !h) return E_INVALIDARG;
        // Scene coordinates are taken as client pixels of the window and shifted by the client
        // area's screen origin. With that origin at x = 100, an item at scene x = 10.7 reports
        // 110, because the casts drop fractions.
        const LuRectF r = i->sceneBoundingRect();
        POINT origin{0, 0};
        ::ClientToScreen(hwnd_, &origin);
        *x = origin.x + static_cast<long>(r.x);
        *y = origin.y + static_cast<long>(r.y);
        *w = static_cast<long>(r.width);
        *h = static_cast<long>(r.height);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long, VARIANT, VARIANT* out) override
    {
        if (out) out->vt = VT_EMPTY;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long, long, VARIANT* out) override
    {
        if (out) out->vt = VT_EMPTY;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    ~Accessible() = default;
    // The item itself (CHILDID_SELF) or its child n (1-based).
    LuGraphicsItem* target(const VARIANT& child) const
    {
        if (child.vt == VT_I4 && child.lVal == CHILDID_SELF) return item_.get();
        return childOf(child);
    }
    LuGraphicsItem* childOf(const VARIANT& child) const
    {
        LuGraphicsItem* item = item_.get();
        // The lower bound has to be tested here: 0 would pass the size check below and index
        // kids[-1]. With three children, 1 gives kids[0], 3 gives kids[2] and 4 gives null.
        if (!item || child.vt != VT_I4 || child.lVal < 1) return nullptr;
        const auto& kids = item->childItems();
        return static_cast<size_t>(child.lVal) <= kids.size() ? kids[child.lVal - 1] : nullptr;
    }
    // Shared path of the string properties: get receives the resolved item and returns its text.
    // The output is nulled before the item is looked up, so a failed lookup never leaves a stale
    // pointer with the client.
    template <class F>
    HRESULT text(const VARIANT& child, BSTR* out, F get) const
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        LuGraphicsItem* i = target(child);
        if (!i) return E_INVALIDARG;
        *out = bstr(get(i));
        return *out ? S_OK : S_FALSE;
    }

    // Starts at 1 for the creator, so luCreateAccessible needs no AddRef and its caller owes one
    // Release.
    LONG refs_ = 1;
    LuGuardedPtr<LuGraphicsItem> item_; // the window may outlive the item tree
    HWND hwnd_;
};

} // namespace

IAccessible* luCreateAccessible(LuGraphicsItem* item, HWND hwnd)
{
    return item ? new Accessible(item, hwnd) : nullptr;
}

long luAccessibleDispId(const wchar_t* name)
{
    if (!name) return 0;
    for (const auto& n : kNames) {
        if (wcscmp(n.name, name) == 0) return n.id;
    }
    return 0;
}

/*
 * Builds the Request object's collections from the query string and the posted bytes. _Init copies
 * the body and splits the query and form text into fields, decoding each name and value into one
 * shared wide buffer. It then groups the fields by case-folded name and adds one StringList per
 * name to QueryString or Form, and also to the items that Request(name) reads, where query names
 * take precedence. Each StringList holds the shared RequestFields together with its first field
 * and count. BinaryRead uses up the copied body from readPosition_. Server variables go into a
 * dictionary made in FinalConstruct and are filled by _AddServerVariable.
 */
#include "Request.h"
#include "PageStop.h"

#include <string.h>

#include <memory>
#include <unordered_map>

#include "AnsiText.h"
#include "EngineStrings.h"
#include "StringList.h"
#include "HResult.h"

namespace engine {

namespace {

// Each byte of the ANSI code page converted on its own, as MultiByteToWideChar gives it for
// that single byte (a lead byte of a double-byte code page may give nothing).
struct ByteTable {
    wchar_t chars[256];
    bool valid[256];
    ByteTable() {
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            wchar_t w = 0;
            // A byte counts as valid only when it converts to exactly one character on its own;
            // for example a lead byte of a double-byte code page that converts to nothing is
            // marked invalid.
            valid[b] = ::MultiByteToWideChar(CP_ACP, 0, &c, 1, &w, 1) == 1;
            chars[b] = w;
        }
    }
};

const ByteTable& AnsiBytes() {
    // The table is built once, on first use, as a function-local static.
    static const ByteTable table;
    return table;
}

inline int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

inline wchar_t FoldKey(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool EqualNoCase(const wchar_t* a, UINT aLength, const wchar_t* b) {
    // b must end with a NUL; a is measured by its given length.
    const size_t bLength = wcslen(b);
    if (aLength != bLength) return false;
    for (UINT i = 0; i < aLength; ++i)
        if (FoldKey(a[i]) != FoldKey(b[i])) return false;
    return true;
}

// Hashing and comparing field names without regard to ASCII case, in place in the text.
struct NameKey {
    const wchar_t* text;
    size_t length;
};
struct NameKeyHash {
    size_t operator()(const NameKey& k) const {
        size_t h = 2166136261u;
        // Each character is folded before it is mixed into the hash, so names that differ only in
        // ASCII case hash alike, which NameKeyEqual requires.
        for (size_t i = 0; i < k.length; ++i) h = (h ^ FoldKey(k.text[i])) * 16777619u;
        return h;
    }
};
struct NameKeyEqual {
    bool operator()(const NameKey& a, const NameKey& b) const {
        if (a.length != b.length) return false;
        for (size_t i = 0; i < a.length; ++i)
            if (FoldKey(a.text[i]) != FoldKey(b.text[i])) return false;
        return true;
    }
};
using NameIndex = std::unordered_map<NameKey, size_t, NameKeyHash, NameKeyEqual>;

// The names of a list of fields in the order they first appear; GroupFields also links each
// field to the next one with the same name.
struct FieldGroups {
    std::vector<size_t> first;  // per name: its first field, whose spelling counts
    std::vector<size_t> count;  // per name: how many fields carry it
    NameIndex byName;
};

NameKey KeyOf(const RequestFields& f, size_t i) { return NameKey{f.Name(i), f.fields[i].nameLength}; }

// Example: "a=1&B=2&A=3" gives fields 0, 1 and 2. Name "a" gets first 0 and count 2, and field 0's
// sameName is 2. Name "B" gets first 1 and count 1. last[g] holds the end of each name's chain,
// and kNone ends it.
void GroupFields(RequestFields* fields, FieldGroups* groups) {
    const size_t n = fields->fields.size();
    groups->byName.reserve(n);
    std::vector<size_t> last;
    for (size_t i = 0; i < n; ++i) {
        fields->fields[i].sameName = RequestFields::kNone;
        // A field with no name cannot be asked for by name; it stays in the default value.
        if (fields->fields[i].nameLength == 0) continue;
        // emplace leaves an existing entry alone. A new name gets the next group number,
        // first.size().
        auto inserted = groups->byName.emplace(KeyOf(*fields, i), groups->first.size());
        const size_t g = inserted.first->second;
        if (inserted.second) {
            groups->first.push_back(i);
            groups->count.push_back(1);
            last.push_back(i);
        } else {
            fields->fields[last[g]].sameName = i;
            last[g] = i;
            ++groups->count[g];
        }
    }
}

HRESULT AddList(CRequestDictionary* dictionary, const std::shared_ptr<const RequestFields>& fields,
                const FieldGroups& groups, size_t g) {
    CStringList* list = nullptr;
    QM_RETURN_IF_FAILED(CStringList::CreateInstance(&list));
    // owner releases the reference that CreateInstance gave, on every return path.
    ComPtr<CStringList> owner = ComPtr<CStringList>::adopt(list);
    const size_t first = groups.first[g];
    // The list reads its values along the sameName chain that starts at first.
    list->SetPendingValues(fields, first, groups.count[g]);
    return dictionary->AddObject(static_cast<IQuillmarshStringList*>(list), fields->Name(first),
                                 static_cast<UINT>(fields->fields[first].nameLength));
}

HRESULT GiveDispatch(CRequestDictionary* dictionary, IDispatch** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // form_ and queryString_ stay null until _Init has run, so asking for them earlier gives
    // E_FAIL.
    if (!dictionary) return E_FAIL;
    *out = static_cast<IQuillmarshRequestDictionary*>(dictionary);
    (*out)->AddRef();
    return S_OK;
}

}  // namespace

namespace {

// Decodes one name or value into `out`, which has room for `length` characters; gives the
// number of characters written.
size_t UrlDecode(const char* text, size_t length, wchar_t* out) {
    const ByteTable& table = AnsiBytes();
    wchar_t* o = out;
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == '+') {
            byte = ' ';
        } else if (byte == '%') {
            // Example: "%4" at the end stops decoding there, while "%41" decodes as one byte.
            if (length - i - 1 < 2) break;  // an incomplete escape ends the text
            byte = static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        }
        // A zero byte, decoded or raw, adds nothing: texts never carry a NUL.
        if (byte != 0 && table.valid[byte]) *o++ = table.chars[byte];
    }
    // Bytes are converted one at a time, so a multi-byte character cannot be rebuilt and its lead
    // byte is dropped.
    return static_cast<size_t>(o - out);
}

}  // namespace

// Example: "a=1&&b" gives two fields, a with value "1" and b with an empty value. The empty piece
// between "&&" is skipped, and a piece with no "=" is all name.
void SplitRequestFields(const char* text, size_t length, RequestFields* out) {
    // Decoding never makes a text longer, so the input's length is room enough.
    out->text.assign(length, L'\0');
    out->fields.clear();
    wchar_t* const base = &out->text[0];
    size_t used = 0;
    const char* p = text;
    const char* const end = text + length;
    while (p < end) {
        const char* amp = static_cast<const char*>(memchr(p, '&', static_cast<size_t>(end - p)));
        const char* fieldEnd = amp ? amp : end;
        if (fieldEnd > p) {
            const char* eq = static_cast<const char*>(memchr(p, '=', static_cast<size_t>(fieldEnd - p)));
            const char* nameEnd = eq ? eq : fieldEnd;
            RequestFields::Field f;
            f.sameName = RequestFields::kNone;
            f.name = used;
            f.nameLength = UrlDecode(p, static_cast<size_t>(nameEnd - p), base + used);
            used += f.nameLength;
            f.value = used;
            f.valueLength = eq ? UrlDecode(eq + 1, static_cast<size_t>(fieldEnd - (eq + 1)), base + used) : 0;
            used += f.valueLength;
            out->fields.push_back(f);
        }
        p = fieldEnd + 1;
    }
    // The buffer is cut down to the characters actually decoded. Field offsets, not pointers,
    // point into it, so this is safe for the stored fields.
    out->text.resize(used);
}

HRESULT CRequest::Create(IUnknown* outer, REFIID riid, void** ppv) { return CreateComObject<CRequest>(outer, riid, ppv); }

HRESULT CRequest::QueryInterfaceImpl(REFIID riid, void** ppv) {
    return QueryInterfaceTable(riid, ppv,
                               {{&IID_IQuillmarshRequest, static_cast<IQuillmarshRequest*>(this)},
                                {&IID_IDispatch, static_cast<IQuillmarshRequest*>(this)},
                                {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)}});
}

HRESULT CRequest::FinalConstruct() {
    CRequestDictionary* variables = nullptr;
    QM_RETURN_IF_FAILED(CRequestDictionary::CreateInstance(&variables));
    serverVariables_ = ComPtr<CRequestDictionary>::adopt(variables);
    return S_OK;
}

HRESULT CRequest::RaiseRequestError(UINT textId, HRESULT code) {
    return RaiseError(code, CLSID_Request, L"Fennoway2.Request.1", LoadEngineString(textId));
}

STDMETHODIMP CRequest::get_Item(BSTR bstrVar, VARIANT* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    ::VariantInit(pVal);
    if (!requestItems_) return E_FAIL;
    VARIANT key;
    ::VariantInit(&key);
    key.vt = VT_BSTR;
    // Because the key is always text, GetValue looks it up by name; an unknown name gives an empty
    // StringList.
    key.bstrVal = bstrVar;  // borrowed: not cleared
    return requestItems_->GetValue(key, pVal);
}

STDMETHODIMP CRequest::get_Form(IDispatch** pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    return GiveDispatch(form_.get(), pVal);
}

STDMETHODIMP CRequest::get_QueryString(IDispatch** pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    return GiveDispatch(queryString_.get(), pVal);
}

STDMETHODIMP CRequest::get_ServerVariables(IDispatch** pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    return GiveDispatch(serverVariables_.get(), pVal);
}

STDMETHODIMP CRequest::get_TotalBytes(long* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    *pVal = totalBytes_;
    return S_OK;
}

STDMETHODIMP CRequest::get__NewEnup(IUnknown** pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    if (!requestItems_) return E_FAIL;
    return requestItems_->NewEnum(pVal);
}

STDMETHODIMP CRequest::get_BinaryRead(VARIANT* count, VARIANT* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal || !count) return E_POINTER;
    ::VariantInit(pVal);
    VARIANT* source = count;
    if (source->vt == (VT_BYREF | VT_VARIANT) && source->pvarVal) source = source->pvarVal;
    VARIANT number;
    ::VariantInit(&number);
    const HRESULT hr = ::VariantChangeType(&number, source, 0, VT_I4);
    if (FAILED(hr)) return RaiseRequestError(IDS_UNHANDLED_DATA_TYPE, hr);

    // Example: with 10 total bytes, 4 read and a count of 100, 6 bytes are returned. A negative
    // count gives an empty array.
    long n = totalBytes_ - readPosition_;
    if (number.lVal < n) n = number.lVal;
    if (n < 0) n = 0;
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
    if (!array) return E_OUTOFMEMORY;
    if (n > 0) {
        void* data = nullptr;
        if (FAILED(::SafeArrayAccessData(array, &data))) {
            ::SafeArrayDestroy(array);
            return E_OUTOFMEMORY;
        }
        memcpy(data, body_.data() + readPosition_, static_cast<size_t>(n));
        ::SafeArrayUnaccessData(array);
    }
    // The position moves forward, so the next BinaryRead carries on where this one stopped.
    readPosition_ += n;
    pVal->vt = VT_ARRAY | VT_UI1;
    pVal->parray = array;
    return S_OK;
}

STDMETHODIMP CRequest::_Init(VARIANT GetItems, VARIANT PostItems, BSTR PostType) QM_COM_TRY {
    if (GetItems.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;

    // The posted bytes; a second call replaces the body of the first.
    body_.clear();
    hasBody_ = false;
    totalBytes_ = 0;
    // Only dimension 1's bounds give the byte count. hasBody_ is set once the bounds are read,
    // even when the count is 0 and nothing is copied.
    if ((PostItems.vt == VT_ARRAY || PostItems.vt == (VT_ARRAY | VT_UI1)) && PostItems.parray) {
        SAFEARRAY* array = PostItems.parray;
        LONG lower = 0, upper = -1;
        if (SUCCEEDED(::SafeArrayGetLBound(array, 1, &lower)) && SUCCEEDED(::SafeArrayGetUBound(array, 1, &upper))) {
            hasBody_ = true;
            const LONG count = upper - lower + 1;
            // Never read beyond the array's storage, whatever its element size.
            ULONG elements = array->cDims ? 1 : 0;
            for (USHORT d = 0; d < array->cDims; ++d) elements *= array->rgsabound[d].cElements;
            const ULONGLONG available = static_cast<ULONGLONG>(array->cbElements) * elements;
            // Example: an array of 3 four-byte elements allows up to 12 bytes.
            if (count > 0 && static_cast<ULONGLONG>(count) <= available) {
                void* data = nullptr;
                if (SUCCEEDED(::SafeArrayAccessData(array, &data))) {
                    try {
                        body_.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + count);
                        totalBytes_ = count;
                    } catch (const std::bad_alloc&) {
                        // With no memory for the copy, the request is treated as having no body,
                        // and Form is not parsed.
                        hasBody_ = false;
                    }
                    ::SafeArrayUnaccessData(array);
                }
            }
        }
    }

    CRequestDictionary *form = nullptr, *query = nullptr, *items = nullptr;
    QM_RETURN_IF_FAILED(CRequestDictionary::CreateInstance(&form));
    form_ = ComPtr<CRequestDictionary>::adopt(form);
    QM_RETURN_IF_FAILED(CRequestDictionary::CreateInstance(&query));
    queryString_ = ComPtr<CRequestDictionary>::adopt(query);
    QM_RETURN_IF_FAILED(CRequestDictionary::CreateInstance(&items));
    requestItems_ = ComPtr<CRequestDictionary>::adopt(items);

    // A body with no content type is parsed as a form. Any other content type leaves Form empty,
    // although BinaryRead still sees the bytes.
    const bool isForm = hasBody_ && (!PostType || EqualNoCase(PostType, ::SysStringLen(PostType),
                                                               L"application/x-www-form-urlencoded"));
    auto formFields = std::make_shared<RequestFields>();
    // The empty default is set first, so a parse that runs out of memory still leaves Form with an
    // empty text.
    form_->SetDefaultText(L"", 0);
    if (isForm) {
        try {
            const std::wstring text = ToWide(reinterpret_cast<const char*>(body_.data()), body_.size());
            SplitRequestFields(reinterpret_cast<const char*>(body_.data()), body_.size(), formFields.get());
            form_->SetDefaultText(text.data(), static_cast<UINT>(text.size()));
        } catch (const std::bad_alloc&) {
            // No memory for the form: the page sees an empty Form and the query as usual.
            formFields->fields.clear();
        }
    }

    // QueryString's default value is the raw query text, before it is split or decoded.
    queryString_->SetDefaultText(GetItems.bstrVal, ::SysStringLen(GetItems.bstrVal));
    // The query is turned into ANSI bytes so that UrlDecode's per-byte table treats it the same
    // way as the body.
    const std::string queryText = ToAnsi(GetItems.bstrVal, ::SysStringLen(GetItems.bstrVal));
    auto queryFields = std::make_shared<RequestFields>();
    SplitRequestFields(queryText.data(), queryText.size(), queryFields.get());

    FieldGroups queryGroups, formGroups;
    GroupFields(queryFields.get(), &queryGroups);
    GroupFields(formFields.get(), &formGroups);

    // Query names are added first, so the item dictionary lists them ahead of the names found only
    // in the form.
    for (size_t g = 0; g < queryGroups.first.size(); ++g) {
        QM_RETURN_IF_FAILED(AddList(queryString_.get(), queryFields, queryGroups, g));
        QM_RETURN_IF_FAILED(AddList(requestItems_.get(), queryFields, queryGroups, g));
    }
    for (size_t g = 0; g < formGroups.first.size(); ++g) {
        QM_RETURN_IF_FAILED(AddList(form_.get(), formFields, formGroups, g));
        // A name the query string carries too is found there by Request(name).
        const NameKey key = KeyOf(*formFields, formGroups.first[g]);
        if (queryGroups.byName.find(key) == queryGroups.byName.end())
            QM_RETURN_IF_FAILED(AddList(requestItems_.get(), formFields, formGroups, g));
    }
    return S_OK;
} QM_COM_CATCH

STDMETHODIMP CRequest::_AddServerVariable(BSTR Name, BSTR Var) {
    if (!serverVariables_) return E_OUTOFMEMORY;
    CStringList* list = nullptr;
    if (FAILED(CStringList::CreateInstance(&list))) return E_OUTOFMEMORY;
    ComPtr<CStringList> owner = ComPtr<CStringList>::adopt(list);
    // Each variable becomes a StringList with one value, and any failure here is reported as
    // E_OUTOFMEMORY.
    if (FAILED(list->Append(Var, ::SysStringLen(Var)))) return E_OUTOFMEMORY;
    return serverVariables_->AddObject(static_cast<IQuillmarshStringList*>(list), Name, ::SysStringLen(Name));
}

}  // namespace engine

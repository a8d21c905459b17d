#include "check/IdentityForms.h"

#include "text/CaseFold.h"
#include "text/Text1252.h"

#include <algorithm>
#include <cwctype>
#include <tuple>

namespace kestrin {
namespace {

struct Decomposition {
    char Base = 0;
    char16_t Mark = 0;
};

// The accented letters of Windows-1252 as base letter and combining mark.
Decomposition DecompositionOf(unsigned char c) {
    constexpr char16_t kGrave = 0x300, kAcute = 0x301, kCircumflex = 0x302, kTilde = 0x303,
                       kDiaeresis = 0x308, kRing = 0x30A, kCaron = 0x30C, kCedilla = 0x327;
    switch (c) {
    case 0x8A:
        return {'S', kCaron};
    case 0x9A:
        return {'s', kCaron};
    case 0x8E:
        return {'Z', kCaron};
    case 0x9E:
        return {'z', kCaron};
    case 0x9F:
        return {'Y', kDiaeresis};
    case 0xFF:
        return {'y', kDiaeresis};
    default:
        break;
    }
    if (c < 0xC0) {
        return {};
    }
    // Upper and lower case letters share their column of the table.
    const bool lower = c >= 0xE0;
    const unsigned char upper = lower ? static_cast<unsigned char>(c - 0x20) : c;
    Decomposition d;
    switch (upper) {
    case 0xC0:
        d = {'A', kGrave};
        break;
    case 0xC1:
        d = {'A', kAcute};
        break;
    case 0xC2:
        d = {'A', kCircumflex};
        break;
    case 0xC3:
        d = {'A', kTilde};
        break;
    case 0xC4:
        d = {'A', kDiaeresis};
        break;
    case 0xC5:
        d = {'A', kRing};
        break;
    case 0xC7:
        d = {'C', kCedilla};
        break;
    case 0xC8:
        d = {'E', kGrave};
        break;
    case 0xC9:
        d = {'E', kAcute};
        break;
    case 0xCA:
        d = {'E', kCircumflex};
        break;
    case 0xCB:
        d = {'E', kDiaeresis};
        break;
    case 0xCC:
        d = {'I', kGrave};
        break;
    case 0xCD:
        d = {'I', kAcute};
        break;
    case 0xCE:
        d = {'I', kCircumflex};
        break;
    case 0xCF:
        d = {'I', kDiaeresis};
        break;
    case 0xD1:
        d = {'N', kTilde};
        break;
    case 0xD2:
        d = {'O', kGrave};
        break;
    case 0xD3:
        d = {'O', kAcute};
        break;
    case 0xD4:
        d = {'O', kCircumflex};
        break;
    case 0xD5:
        d = {'O', kTilde};
        break;
    case 0xD6:
        d = {'O', kDiaeresis};
        break;
    case 0xD9:
        d = {'U', kGrave};
        break;
    case 0xDA:
        d = {'U', kAcute};
        break;
    case 0xDB:
        d = {'U', kCircumflex};
        break;
    case 0xDC:
        d = {'U', kDiaeresis};
        break;
    case 0xDD:
        d = {'Y', kAcute};
        break;
    default:
        return {};
    }
    if (lower) {
        d.Base = static_cast<char>(d.Base - 'A' + 'a');
    }
    return d;
}

std::u16string Decomposed(std::string_view bytes1252) {
    std::u16string text;
    for (const char byte : bytes1252) {
        const Decomposition d = DecompositionOf(static_cast<unsigned char>(byte));
        if (d.Mark != 0) {
            text.push_back(static_cast<char16_t>(d.Base));
            text.push_back(d.Mark);
        } else {
            text += FromCodePage1252(std::string_view(&byte, 1));
        }
    }
    return text;
}

std::string Utf16Of(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

void AddForms(std::string_view value, std::vector<IdentityForm>& forms) {
    if (value.empty()) {
        return;
    }
    forms.push_back({FoldCase1252(value), Encoding::Bytes});
    // Folding works on single bytes: in the other encodings an accented letter is looked for in
    // upper and in lower case, as words are written.
    for (const std::string& cased : {FoldCase1252(value), LowerCase1252(value)}) {
        for (const std::u16string& text : {FromCodePage1252(cased), Decomposed(cased)}) {
            forms.push_back({FoldCase1252(ToUtf8(text)), Encoding::Bytes});
            forms.push_back({FoldCase1252(Utf16Of(text, false)), Encoding::Utf16Le});
            forms.push_back({FoldCase1252(Utf16Of(text, true)), Encoding::Utf16Be});
        }
    }
}

void AddFormsOfStored(std::string_view stored, std::size_t fieldLength,
                      std::vector<IdentityForm>& forms) {
    AddForms(TrimBlanks(stored), forms);
    if (fieldLength > 0) {
        // As a test data file's field holds it: the stored bytes cut, or the trimmed ones.
        AddForms(TrimBlanks(stored.substr(0, std::min(stored.size(), fieldLength))), forms);
        const std::string_view trimmed = TrimBlanks(stored);
        AddForms(TrimBlanks(trimmed.substr(0, std::min(trimmed.size(), fieldLength))), forms);
    }
}

bool IsUtf8BeyondAscii(std::string_view value) {
    return std::any_of(value.begin(), value.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
           ToUtf8(FromUtf8(value)) == value;
}

// A database of another character set (UTF8) gives its values as UTF-8, while the clinic's files
// hold them in Windows-1252: the value in that code page when it is UTF-8 beyond ASCII and every
// character has a place there, else empty.
std::string Windows1252OfUtf8(std::string_view value) {
    if (!IsUtf8BeyondAscii(value)) {
        return {};
    }
    const std::u16string text = FromUtf8(value);
    std::string bytes = ToCodePage1252(text);
    return FromCodePage1252(bytes) == text ? bytes : std::string();
}

// Letters beyond Windows-1252 fold by no table of ours: the text as stored, in capitals and in
// small letters (the process's character type is UTF-8), in UTF-8 and in UTF-16.
void AddUnicodeForms(std::u16string_view text, std::vector<IdentityForm>& forms) {
    const auto mapped = [&](wint_t (*map)(wint_t)) {
        std::u16string result(text);
        for (char16_t& unit : result) {
            unit = static_cast<char16_t>(map(unit));
        }
        return result;
    };
    for (const std::u16string& cased :
         {std::u16string(text), mapped(std::towupper), mapped(std::towlower)}) {
        forms.push_back({FoldCase1252(ToUtf8(cased)), Encoding::Bytes});
        forms.push_back({FoldCase1252(Utf16Of(cased, false)), Encoding::Utf16Le});
        forms.push_back({FoldCase1252(Utf16Of(cased, true)), Encoding::Utf16Be});
    }
}

} // namespace

std::string_view TrimBlanks(std::string_view value) {
    const std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

std::size_t CharacterCount(std::string_view value) {
    if (!IsUtf8BeyondAscii(value)) {
        return value.size();
    }
    // Every byte but those that go on a character.
    return static_cast<std::size_t>(std::count_if(value.begin(), value.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string DecomposedUtf8(std::string_view bytes1252) {
    return ToUtf8(Decomposed(bytes1252));
}

std::vector<IdentityForm> FormsOf(std::string_view stored, std::size_t fieldLength) {
    std::vector<IdentityForm> forms;
    AddFormsOfStored(stored, fieldLength, forms);
    const std::string_view trimmed = TrimBlanks(stored);
    if (const std::string in1252 = Windows1252OfUtf8(trimmed); !in1252.empty()) {
        AddFormsOfStored(in1252, fieldLength, forms);
    } else if (IsUtf8BeyondAscii(trimmed)) {
        AddUnicodeForms(FromUtf8(trimmed), forms);
    }
    std::sort(forms.begin(), forms.end(), [](const IdentityForm& a, const IdentityForm& b) {
        return std::tie(a.Folded, a.Kind) < std::tie(b.Folded, b.Kind);
    });
    forms.erase(std::unique(forms.begin(), forms.end(),
                            [](const IdentityForm& a, const IdentityForm& b) {
                                return a.Folded == b.Folded && a.Kind == b.Kind;
                            }),
                forms.end());
    return forms;
}

} // namespace kestrin

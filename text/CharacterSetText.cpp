/*
 * Turns a stored value into UTF-8 given the engine's name for its character set. SystemName maps
 * that name to one iconv knows, or to nothing for WIN1252 and unknown names; a valid UTF-8 value
 * is copied as is, other sets go through a converter opened for the call, and whatever cannot be
 * converted is read as Windows-1252 instead.
 */
#include "text/CharacterSetText.h"

#include "text/Text1252.h"

#include <iconv.h>

#include <array>
#include <optional>
#include <utility>

namespace kestrin {
namespace {

// The system's name of a character set the engine knows by another; empty: read as 1252.
std::string SystemName(std::string_view engineName) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kNames = {{
        {"UTF8", "UTF-8"},
        {"UNICODE_FSS", "UTF-8"},
        {"KOI8R", "KOI8-R"},
        {"KOI8U", "KOI8-U"},
        {"SJIS_0208", "SHIFT_JIS"},
        {"EUCJ_0208", "EUC-JP"},
        {"BIG_5", "BIG5"},
        {"GB_2312", "GB2312"},
        {"GBK", "GBK"},
        {"GB18030", "GB18030"},
        {"KSC_5601", "EUC-KR"},
        {"CP943C", "CP943"},
        {"TIS620", "TIS-620"},
        {"CYRL", "CP866"},
    }};
    for (const auto& [engine, system] : kNames) {
        if (engine == engineName) {
            return std::string(system);
        }
    }
    // True when the name is the prefix followed only by digits and underscores, as in
    // "ISO8859_15", which becomes "ISO-8859-15".
    const auto numbered = [&](std::string_view prefix) {
        return engineName.starts_with(prefix) &&
               engineName.find_first_not_of("0123456789_", prefix.size()) == std::string::npos;
    };
    // WIN1252 is left unmapped so it takes the 1252 path at the end of Utf8FromCharacterSet.
    if (numbered("WIN") && engineName != "WIN1252") {
        return "CP" + std::string(engineName.substr(3)); // WIN1250 -> CP1250
    }
    if (numbered("DOS")) {
        return "CP" + std::string(engineName.substr(3)); // DOS437 -> CP437
    }
    if (numbered("ISO8859_")) {
        return "ISO-8859-" + std::string(engineName.substr(8));
    }
    return {};
}

// One conversion to UTF-8, closed with its owner.
class ToUtf8Converter {
public:
    explicit ToUtf8Converter(const std::string& from)
        : handle_(iconv_open("UTF-8", from.c_str())) {}
    ~ToUtf8Converter() {
        if (Opened()) {
            iconv_close(handle_);
        }
    }
    ToUtf8Converter(const ToUtf8Converter&) = delete;
    ToUtf8Converter& operator=(const ToUtf8Converter&) = delete;

    // None where the system lacks the character set or the value is not text of it.
    std::optional<std::string> Convert(std::string_view stored) const {
        if (!Opened()) {
            return std::nullopt;
        }
        std::string input(stored);
        std::string output(stored.size() * 4 + 4, '\0');
        char* in = input.data();
        char* out = output.data();
        std::size_t inLeft = input.size();
        std::size_t outLeft = output.size();
        // A failure, including the output buffer running out, or input left unconverted gives
        // none; an empty value converts to an empty string.
        if (iconv(handle_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) ||
            inLeft != 0) {
            return std::nullopt;
        }
        output.resize(output.size() - outLeft);
        return output;
    }

private:
    bool Opened() const {
        return handle_ != reinterpret_cast<iconv_t>(-1); // NOLINT(performance-no-int-to-ptr)
    }
    iconv_t handle_;
};

} // namespace

std::string Utf8FromCharacterSet(std::string_view stored, std::string_view characterSet) {
    const std::string system = SystemName(characterSet);
    if (system == "UTF-8") {
        // The usual case, once per patient: no converter is opened to check it.
        if (IsUtf8(stored)) {
            return std::string(stored);
        }
    } else if (!system.empty()) {
        // A fresh converter for each call, closed when the temporary is destroyed at the end of
        // this initialiser.
        if (std::optional<std::string> text = ToUtf8Converter(system).Convert(stored)) {
            return *std::move(text);
        }
    }
    // Values that fail as UTF-8 or in their own set, and sets without a system name, end here;
    // FromCodePage1252 gives a character for each byte, so a result always comes back.
    return ToUtf8(FromCodePage1252(stored));
}

} // namespace kestrin

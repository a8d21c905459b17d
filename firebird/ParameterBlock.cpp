/*
 * Appends items to a byte string in the layouts the C API reads: an item, then a one-byte length
 * (Text), a length byte of 4 and four little-endian bytes (Number), a two-byte length (LongText),
 * or four bytes with no length (Options). ReadInfoNumber reads the reverse layout from an
 * information reply.
 */
#include "firebird/ParameterBlock.h"

#include "firebird/DatabaseError.h"
#include "firebird/Engines.h"

namespace kestrin::firebird {

ParameterBlock& ParameterBlock::Text(char item, std::string_view value) {
    if (value.size() > 255) {
        throw EDatabaseError("Connection parameter too long");
    }
    bytes_.push_back(item);
    // After the check the size is at most 255, so it fits the length byte.
    bytes_.push_back(static_cast<char>(value.size()));
    bytes_.append(value);
    return *this;
}

ParameterBlock& ParameterBlock::Number(char item, std::uint32_t value) {
    bytes_.push_back(item);
    bytes_.push_back(4);
    // 0x01020304 is written as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) {
        bytes_.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return *this;
}

ParameterBlock& ParameterBlock::LongText(char item, std::string_view value) {
    bytes_.push_back(item);
    bytes_.push_back(static_cast<char>(value.size() & 0xFF));
    bytes_.push_back(static_cast<char>((value.size() >> 8) & 0xFF));
    bytes_.append(value);
    return *this;
}

ParameterBlock& ParameterBlock::Options(char item, std::uint32_t value) {
    bytes_.push_back(item);
    for (int shift = 0; shift < 32; shift += 8) {
        bytes_.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return *this;
}

ParameterBlock& ParameterBlock::EmbeddedUtf8(char configItem, char utf8Item, const Engine& engine) {
    Text(configItem, ProviderSetting(engine));
    // An item of length zero acts as a flag and carries no value.
    return Text(utf8Item, {});
}

bool ReadInfoNumber(const char* reply, std::size_t size, char item, std::int64_t& value) {
    if (size < 3 || reply[0] != item) {
        return false;
    }
    const std::size_t length =
        static_cast<unsigned char>(reply[1]) | (static_cast<unsigned char>(reply[2]) << 8);
    // More than 8 bytes would not fit the int64, and a reply shorter than its stated length is
    // refused.
    if (length > 8 || 3 + length > size) {
        return false;
    }
    value = 0;
    // Bytes are read from the last to the first: length 2 with bytes 10 27 gives 0x2710, that is
    // 10000.
    for (std::size_t i = length; i > 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(reply[2 + i]);
    }
    return true;
}

} // namespace kestrin::firebird

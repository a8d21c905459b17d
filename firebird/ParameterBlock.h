#pragma once

// Internal to the database layer: the parameter blocks and information replies of the C API.
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin::firebird {

struct Engine;

// A database (DPB) or service (SPB) parameter block: items with a length byte.
class ParameterBlock {
public:
    explicit ParameterBlock(std::initializer_list<char> start) : bytes_(start) {}

    // Text of at most 255 bytes; longer text throws EDatabaseError.
    ParameterBlock& Text(char item, std::string_view value);
    ParameterBlock& Byte(char item, std::uint8_t value) {
        return Text(item, {reinterpret_cast<const char*>(&value), 1});
    }
    ParameterBlock& Number(char item, std::uint32_t value); // four bytes, little-endian
    // Also in the service actions: the item, then a two-byte length.
    ParameterBlock& LongText(char item, std::string_view value);
    // A service action's options: the item, then four bytes.
    ParameterBlock& Options(char item, std::uint32_t value);
    // Asks for this embedded engine alone and for file names in UTF-8 whatever the process
    // locale, which may not hold their letters.
    ParameterBlock& EmbeddedUtf8(char configItem, char utf8Item, const Engine& engine);

    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// The number in an information reply (item, two-byte length, little-endian value); none when the
// reply is for another item.
bool ReadInfoNumber(const char* reply, std::size_t size, char item, std::int64_t& value);

} // namespace kestrin::firebird

#pragma once
// 16-byte interface and stream-type identity, with its registry text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits of either case read,
// upper case written).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::platform {

struct Guid {
    std::uint32_t D1 = 0;
    std::uint16_t D2 = 0;
    std::uint16_t D3 = 0;
    std::array<std::uint8_t, 8> D4{};

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;

    // The text must be exactly the braced form; anything else gives nullopt.
    static constexpr std::optional<Guid> TryParse(std::string_view text);
    // As TryParse, but a bad text raises kv::platform::EConvertError
    // (a compile-time error when used in a constant expression).
    static constexpr Guid Parse(std::string_view text);
    std::string ToString() const;
};

namespace detail {
constexpr int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
constexpr bool HexField(std::string_view text, std::size_t pos, std::size_t digits, std::uint32_t& out)
{
    out = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        int d = HexDigit(text[pos + i]);
        if (d < 0)
            return false;
        out = out * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
}
[[noreturn]] void ThrowBadGuid(std::string_view text);
}  // namespace detail

constexpr std::optional<Guid> Guid::TryParse(std::string_view t)
{
    if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' || t[24] != '-')
        return std::nullopt;
    Guid g;
    std::uint32_t v = 0;
    if (!detail::HexField(t, 1, 8, v))
        return std::nullopt;
    g.D1 = v;
    if (!detail::HexField(t, 10, 4, v))
        return std::nullopt;
    g.D2 = static_cast<std::uint16_t>(v);
    if (!detail::HexField(t, 15, 4, v))
        return std::nullopt;
    g.D3 = static_cast<std::uint16_t>(v);
    constexpr std::size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (std::size_t i = 0; i < 8; ++i) {
        if (!detail::HexField(t, bytePos[i], 2, v))
            return std::nullopt;
        g.D4[i] = static_cast<std::uint8_t>(v);
    }
    return g;
}

constexpr Guid Guid::Parse(std::string_view text)
{
    auto g = TryParse(text);
    if (!g)
        detail::ThrowBadGuid(text);
    return *g;
}

}  // namespace kv::platform

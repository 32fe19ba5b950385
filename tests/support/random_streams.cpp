/*
 * Cuts each random number into separate bit fields, one to choose a kind of byte and another to
 * choose the byte. The two string makers start from fixed seeds, so their argument alone decides
 * the result, while decoder_stress_byte advances the caller's generator. Adding or removing a draw
 * changes everything after it in a stream.
 */
#include "tests/support/random_streams.h"

#include <string_view>

std::uint8_t decoder_stress_byte(XorShift32& random)
{
    constexpr std::string_view interesting =
        "\x1B\x1B\x1B[[[OOO]P_\\\x07\x18\x1A;;::0123456789~$^@ABCDHFPQRSZMmu<?\xC3\xE2\xF0\x80\xA9\x96";
    const std::uint32_t value = random.next();
    if (value % 2 == 0)
        return static_cast<std::uint8_t>(interesting[(value >> 8) % interesting.size()]);
    return static_cast<std::uint8_t>(value >> 8);
}

std::string line_noise(std::size_t length)
{
    std::string noise;
    XorShift32 random{2463534242u};
    while (noise.size() < length) {
        const std::uint32_t state = random.next();
        // Often ESC, '[', 'O' and digits, so that sequences begin and break.
        constexpr std::string_view often = "\x1b\x1b[O;1~]P\x07\\";
        // Bits 8 and 9 send one byte in four to the list, indexed from bit 16 up; otherwise the
        // top byte is taken.
        const char byte = (state >> 8) % 4 == 0 ? often[(state >> 16) % often.size()] : static_cast<char>(state >> 24);
        const bool signal_key = byte == 3 || byte == 26 || byte == 28;
        const bool keypad_enter = byte == 'M' && noise.size() >= 2 && noise.substr(noise.size() - 2) == "\x1bO";
        // A rejected byte is drawn again, so the result still reaches the full length. The keypad
        // test looks at the bytes kept, so ESC O, a dropped CR and then M is caught too.
        if (byte == '\r' || byte == '\n' || signal_key || keypad_enter)
            continue;
        noise.push_back(byte);
    }
    return noise;
}

std::string sequences_without_characters(int count)
{
    std::string bytes;
    XorShift32 random{88172645u};
    // M is missing because CSI M takes three more bytes, as in the mouse report below; u is
    // missing because it names a character.
    constexpr std::string_view csi_finals = "@ABCDEFGHIJKLNOPQRSTUVWXYZ`abcdefghijklnopqrstvwxyz{|}~";
    // Any parameter up to 299 but 27, which would make a modifyOtherKeys key.
    auto parameter = [&random] {
        const std::uint32_t value = random.below(299);
        // Draws run from 0 to 298: 26 stays 26, 27 becomes 28 and 298 becomes 299.
        return value + (value >= 27 ? 1 : 0);
    };
    for (int i = 0; i < count; ++i) {
        switch (random.below(5)) {
        case 0:
            bytes += "\x1b[";
            for (std::uint32_t k = random.below(6); k > 0; --k)
                bytes += std::to_string(parameter()) + (k > 1 ? ";" : "");
            bytes += csi_finals[random.below(csi_finals.size())];
            break;
        case 1:
            bytes += "\x1b]" + std::to_string(random.below(100)) + ";title text\x07";
            break;
        case 2:
            bytes += "\x1bP1$r0m\x1b\\";
            break;
        case 3:
            bytes += std::string("\x1bO") + "ABCDHFPQRS"[random.below(10)];
            break;
        default:
            bytes += "\x1b[M" + std::string(1, static_cast<char>(32 + random.below(64))) + "!!";
            break;
        }
    }
    return bytes;
}

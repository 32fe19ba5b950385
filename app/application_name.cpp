/*
 * Builds the name of one application file from the node, the UTC time, the handle and the attempt
 * number; the handle goes through the byte filter first, so no path separator from it reaches the
 * name.
 */
#include "app/application_name.h"

#include <array>
#include <cstdint>

#include "console/numbers.h"

std::string file_name_part(std::string_view text)
{
    constexpr std::size_t longest = 32;
    std::string part;
    for (const char character : text.substr(0, longest)) {
        const bool letter = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
        const bool digit = character >= '0' && character <= '9';
        // The test for an empty part turns a leading dot into "_", so the part can never be "." or
        // "..": "../x y" gives "_._x_y".
        const bool kept = letter || digit || character == '-' || character == '_' ||
                          (character == '.' && !part.empty());
        part += kept ? character : '_';
    }
    return part;
}

std::string folder_application_name(int node, std::string_view handle, std::time_t when, int attempt)
{
    std::string name = "vaqapp-";
    if (node > 0) {
        name += "node";
        append_decimal(name, static_cast<std::uint64_t>(node));
        name += '-';
    }
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    // With a four-digit year the stamp takes 16 characters and its terminating zero.
    std::array<char, 20> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%Y%m%dT%H%M%SZ", &utc);
    name += stamp.data();
    const std::string handle_part = file_name_part(handle);
    if (!handle_part.empty())
        name += "-" + handle_part;
    if (attempt > 1) {
        name += '-';
        append_decimal(name, static_cast<std::uint64_t>(attempt));
    }
    return name + ".app";
}

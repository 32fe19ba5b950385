// The application file as its table of lines gives it, written out apart
// from the program, for tests to compare the real file with.
#pragma once

#include <array>
#include <cassert>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::string_view expected_banner = ".o-> VaQ application generator <-o.";

inline constexpr std::array<std::string_view, 10> expected_labels = {
    "initials: ",
    "full handle: ",
    "been doing this fer: ",
    "current afils: ",
    "previous afils: ",
    "can do this much werk a month: ",
    "does he have internet access: ",
    "does this fool run a bbs: ",
    "email addresss: ",
    "j00 can contact him like this: ",
};

// Fifteen lines, each ended by 13, 10, from the ten answers.
inline std::string expected_application_file(std::span<const std::string> answers)
{
    assert(answers.size() == expected_labels.size());
    const std::string banner(expected_banner);
    std::string file = banner + "\r\n\r\n";
    for (std::size_t k = 0; k < expected_labels.size(); ++k)
        file += std::string(expected_labels[k]) + answers[k] + "\r\n";
    return file + "\r\n\r\n" + banner + "\r\n";
}

// The application file as a door keeps it: each application a new file in
// the folder of applications, named by node, time and handle, never over
// another; and the names a board's words may become.
#include "app/application_file.h"
#include "app/application_name.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/application_record.h"
#include "console/application_place.h"
#include "tests/expected_application.h"
#include "tests/support/file_content.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/test_device.h"

namespace {

namespace fs = std::filesystem;

struct NameCase {
    int node;
    std::string handle;
    std::time_t when;
    int attempt;
    std::string expected;
};

constexpr std::time_t new_year_2027 = 1798761600;  // 2027-01-01 00:00:00 UTC

TEST(FolderApplicationName, NodeTimeHandleAndAttempt)
{
    /* clang-format off */  // one case a row
    const std::vector<NameCase> cases = {
        {3, "quorbelix", new_year_2027, 1, "vaqapp-node3-20270101T000000Z-quorbelix.app"},
        {3, "quorbelix", new_year_2027 + 3723, 1, "vaqapp-node3-20270101T010203Z-quorbelix.app"},
        {3, "quorbelix", new_year_2027, 2, "vaqapp-node3-20270101T000000Z-quorbelix-2.app"},
        {12, "qx", new_year_2027, 10, "vaqapp-node12-20270101T000000Z-qx-10.app"},
        // no node, no handle
        {0, "qx", new_year_2027, 1, "vaqapp-20270101T000000Z-qx.app"},
        {1, "", new_year_2027, 1, "vaqapp-node1-20270101T000000Z.app"},
        {0, "", new_year_2027, 3, "vaqapp-20270101T000000Z-3.app"},
        // a handle that would leave the folder or hide itself
        {1, "../../etc/passwd", new_year_2027, 1, "vaqapp-node1-20270101T000000Z-_._.._etc_passwd.app"},
        {1, ".profile", new_year_2027, 1, "vaqapp-node1-20270101T000000Z-_profile.app"},
    };
    // clang-format on
    for (const NameCase& c : cases)
        EXPECT_EQ(folder_application_name(c.node, c.handle, c.when, c.attempt), c.expected) << c.handle;
}

TEST(FolderApplicationName, PartsFromOutsideKeepOnlyWhatAFileNameMayHold)
{
    /* clang-format off */  // one case a row
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Quor_Belix-3", "Quor_Belix-3"},
        {"two words", "two_words"},
        {"a/b\\c", "a_b_c"},
        {"..", "_."},
        {"x.y", "x.y"},
        {"\x1b[2J\x07", "__2J_"},
        {"\xc3\xa9t\xe9", "__t_"},
        {std::string("\0x", 2), "_x"},
        {std::string(40, 'h'), std::string(32, 'h')},
        {"", ""},
    };
    // clang-format on
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(file_name_part(text), expected) << text;
}

// The ten answers a save writes.
std::vector<std::string> answers_of(const std::string& handle)
{
    return {"qx", handle, "6 years", "none", "none", "3", "yes", "no", "qx@example.org", "irc"};
}

void fill_record(const std::vector<std::string>& answers)
{
    application_record = {answers[0], answers[1], answers[2], answers[3], answers[4],
                          answers[5], answers[6], answers[7], answers[8], answers[9]};
}

std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class FolderOfApplications : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_test_console();
        place.folder = folder.path();
        place.node = 4;
        place.handle = "quor belix";
        console_set_application_place(place);
    }
    void TearDown() override { console_set_application_place({}); }

    TemporaryFolder folder;
    ApplicationPlace place;
};

// Names the save may take are taken already, for this second and the next
// ones: each of those files stays as it was, and the application goes to
// the first name free.
TEST_F(FolderOfApplications, ApplicationNeverReplacesAnother)
{
    const std::time_t now = std::time(nullptr);
    std::set<std::string> taken;
    for (std::time_t when = now; when <= now + 2; ++when) {
        const std::string name = folder_application_name(4, "quor belix", when, 1);
        std::ofstream(folder.file(name), std::ios::binary) << "another applicant's " << name;
        taken.insert(name);
    }
    fill_record(answers_of("mine"));
    write_application_file();
    std::set<std::string> added = names_in(folder.path());
    for (const std::string& name : taken) {
        EXPECT_EQ(file_content(folder.file(name)), "another applicant's " + name);
        added.erase(name);
    }
    ASSERT_EQ(added.size(), 1u);
    const std::string name = *added.begin();
    EXPECT_EQ(name.substr(name.size() - 6), "-2.app") << name;
    EXPECT_EQ(file_content(folder.file(name)), expected_application_file(answers_of("mine")));
}

TEST_F(FolderOfApplications, EachSaveIsAFileOfItsOwn)
{
    std::vector<std::string> expected;
    for (const char* handle : {"one", "two", "three"}) {
        fill_record(answers_of(handle));
        write_application_file();
        expected.push_back(expected_application_file(answers_of(handle)));
    }
    std::vector<std::string> found;
    for (const std::string& name : names_in(folder.path())) {
        EXPECT_EQ(name.rfind("vaqapp-node4-", 0), 0u) << name;
        EXPECT_NE(name.find("-quor_belix"), std::string::npos) << name;
        found.push_back(file_content(folder.file(name)).value_or(""));
    }
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// A folder gone since the start: the runtime error line, and nothing made.
TEST_F(FolderOfApplications, FolderGoneEndsWithTheRuntimeErrorLine)
{
    place.folder = folder.file("gone\x1b[2J");
    console_set_application_place(place);
    fill_record(answers_of("mine"));
    try {
        write_application_file();
        ADD_FAILURE() << "saved into a folder that is not there";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.exit_code, 2);
        EXPECT_EQ(ended.message_line, "Runtime error 002 at create " + folder.file("gone?[2J") + ".");
    }
    EXPECT_TRUE(names_in(folder.path()).empty());
}

}  // namespace

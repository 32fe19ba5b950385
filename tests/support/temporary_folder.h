// A fresh, empty folder under the system's temporary folder (TMPDIR), for
// one test, run or figure; removed with everything in it at the end.
#pragma once

#include <string>
#include <string_view>

class TemporaryFolder {
public:
    // Named vaqapp-PURPOSE-XXXXXX, so that one left by a killed run says
    // whose it was. Throws when no folder can be made.
    explicit TemporaryFolder(std::string_view purpose = "test");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Where the program writes its application, run in this folder.
    std::string application_file() const { return file("vaqapp.app"); }

private:
    std::string path_;
};

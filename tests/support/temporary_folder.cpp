/*
 * Ties a folder's life to an object: made in the constructor, removed in the destructor.
 */
#include "tests/support/temporary_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder(std::string_view purpose)
{
    std::string pattern = (fs::temp_directory_path() / ("vaqapp-" + std::string(purpose) + "-XXXXXX")).string();
    // mkdtemp writes the final name over the X's, so pattern must be writable and holds the path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("no temporary folder " + pattern + ": " + std::strerror(errno));
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // A test may have taken the owner's rights away to make something fail.
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    // The error_code overloads report failure without throwing out of the destructor.
    fs::remove_all(path_, ignored);
}

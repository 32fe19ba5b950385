// What vaqapp ships: the files `make install` and `cmake --install` put
// under a prefix, the manual page, and the Debian package. Everything is
// installed into temporary folders, never into the system itself.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/expected_application.h"
#include "tests/scenario.h"
#include "tests/support/file_content.h"
#include "tests/support/temporary_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string source_dir = VAQAPP_SOURCE_DIR;
const std::string build_dir = VAQAPP_BUILD_DIR;
const std::string manual_page = source_dir + "/docs/vaqapp.6";

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

std::string shell_quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Runs a shell command line, its standard input empty. Neither the outer
// make's job server nor an install folder of the caller's is handed down.
CommandResult run_shell(const std::string& command)
{
    const TemporaryFolder capture("packaging");
    const std::string out_path = capture.path() + "/out";
    const std::string err_path = capture.path() + "/err";
    const std::string line = "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u DESTDIR -u PREFIX sh -c " +
                             shell_quoted(command) + " </dev/null >" + shell_quoted(out_path) + " 2>" +
                             shell_quoted(err_path);
    const int status = std::system(line.c_str());
    CommandResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = file_content(out_path).value_or("");
    result.err = file_content(err_path).value_or("");
    return result;
}

// Every file and link under `root`, as paths relative to it, sorted.
std::vector<std::string> files_under(const std::string& root)
{
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory())
            files.push_back(fs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::string gunzipped(const std::string& path)
{
    const CommandResult result = run_shell("gzip -d -c " + shell_quoted(path));
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

// gzip -9 -n, as Debian wants manual pages and changelogs: no name or time
// stamp kept. Returns what it holds.
std::string reproducible_gzip_content(const std::string& path)
{
    const std::string bytes = file_content(path).value_or("");
    EXPECT_GE(bytes.size(), 10u) << path;
    if (bytes.size() < 10)
        return "";
    EXPECT_EQ(bytes.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << path;
    EXPECT_EQ(bytes[3], 0) << path << ": flags (a file name kept)";
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << path << ": time stamp";
    EXPECT_EQ(bytes[8], 2) << path << ": not compressed with -9";
    return gunzipped(path);
}

// The installed manual page: the one in the tree, compressed as above.
void expect_installed_manual_page(const std::string& path)
{
    EXPECT_EQ(reproducible_gzip_content(path), file_content(manual_page).value_or("")) << path;
}

// --- installing ---

// One way to install: the command line for a DESTDIR, and the prefix it
// installs under.
struct InstallWay {
    const char* name;
    std::function<std::string(const std::string& destdir)> command;
    std::string prefix;
};

TEST(Install, PutsExactlyTheProgramAndItsManualPageUnderThePrefix)
{
    const std::string make_install = "make -s -C " + shell_quoted(source_dir) +
                                     " install BUILD=" + shell_quoted(build_dir);
    const std::string prefix = "/opt/vaqapp-test";
    const std::vector<InstallWay> ways = {
        {"cmake --install",
         [&](const std::string& destdir) {
             return "DESTDIR=" + shell_quoted(destdir) + " " + shell_quoted(VAQAPP_CMAKE) + " --install " +
                    shell_quoted(build_dir) + " --prefix " + prefix;
         },
         prefix},
        {"make install, DESTDIR on the command line",
         [&](const std::string& destdir) {
             return make_install + " DESTDIR=" + shell_quoted(destdir) + " PREFIX=" + prefix;
         },
         prefix},
        {"make install, DESTDIR from the environment",
         [&](const std::string& destdir) {
             return "DESTDIR=" + shell_quoted(destdir) + " " + make_install + " PREFIX=" + prefix;
         },
         prefix},
        {"make install, PREFIX left to its default",
         [&](const std::string& destdir) { return make_install + " DESTDIR=" + shell_quoted(destdir); }, "/usr/local"},
    };
    for (const InstallWay& way : ways) {
        SCOPED_TRACE(way.name);
        const TemporaryFolder destdir("packaging");
        const CommandResult result = run_shell(way.command(destdir.path()));
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        const std::string under = way.prefix.substr(1);  // relative to DESTDIR
        EXPECT_EQ(files_under(destdir.path()),
                  (std::vector<std::string>{under + "/bin/vaqapp", under + "/share/man/man6/vaqapp.6.gz"}));
        const std::string root = destdir.path() + way.prefix;
        EXPECT_EQ(access((root + "/bin/vaqapp").c_str(), X_OK), 0);
        /* clang-format off */  // a split literal on one line
        EXPECT_EQ(file_content(root + "/bin/vaqapp").value_or("").substr(0, 4), "\x7f" "ELF");
        // clang-format on
        expect_installed_manual_page(root + "/share/man/man6/vaqapp.6.gz");
    }
}

// --- the manual page ---

TEST(ManualPage, RendersWithoutWarnings)
{
    const std::vector<std::string> renderers = {
        "groff -man -ww -z " + shell_quoted(manual_page),
        "LC_ALL=C MANWIDTH=80 man --warnings -l " + shell_quoted(manual_page),
        "LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l " + shell_quoted(manual_page),
        "LC_ALL=C MANWIDTH=80 man --warnings -l " + shell_quoted(build_dir + "/vaqapp.6.gz"),
    };
    for (const std::string& command : renderers) {
        SCOPED_TRACE(command);
        const CommandResult result = run_shell(command + " >/dev/null");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
    }
}

std::string rendered_manual_page()
{
    const CommandResult result = run_shell("LC_ALL=C MANWIDTH=200 man -l " + shell_quoted(manual_page));
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

TEST(ManualPage, HasTheSectionsOfAGameManualAndTheProjectsVersion)
{
    const std::vector<std::string> lines = lines_of(rendered_manual_page());
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "FILES", "EXIT STATUS",
                                "DIAGNOSTICS", "ENVIRONMENT", "NOTES"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), section), lines.end()) << section;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("VAQAPP(6)", 0), 0u) << lines.front();
    EXPECT_NE(lines.back().find("vaqapp " VAQAPP_VERSION " "), std::string::npos) << lines.back();
}

// The layout the manual page shows is the file the program writes: ten
// empty answers give each line with its label only.
TEST(ManualPage, ShowsTheApplicationFileAsTheProgramWritesIt)
{
    std::string script;
    for (int enter = 0; enter < 13; ++enter)  // title, menu, ten answers, the closing key
        script += at(0, "key Enter");
    const TemporaryFolder folder("packaging");
    const ScriptRun run = run_script(script, folder.path());
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::vector<std::string> written = lines_of(file_content(folder.application_file()).value_or(""));
    ASSERT_EQ(written.size(), 15u);

    std::vector<std::string> shown = lines_of(rendered_manual_page());
    const auto first = std::find_if(shown.begin(), shown.end(), [](const std::string& line) {
        return line.find(expected_banner) != std::string::npos;
    });
    ASSERT_GE(shown.end() - first, 15) << "no file layout in the manual page";
    for (std::size_t i = 0; i < written.size(); ++i) {
        std::string line = first[static_cast<std::ptrdiff_t>(i)];
        line.erase(0, line.find_first_not_of(' '));
        const std::string in_file = written[i].substr(0, written[i].size() - 1);  // the CR
        SCOPED_TRACE("line " + std::to_string(i + 1) + " of the file: \"" + in_file + "\"");
        if (in_file.empty()) {
            EXPECT_EQ(line, "(empty)");
        } else {
            EXPECT_EQ(line.rfind(in_file, 0), 0u) << line;
        }
    }
}

// --- the Debian package ---

std::string field(const std::string& deb, const std::string& name)
{
    const CommandResult result = run_shell("dpkg-deb -f " + shell_quoted(deb) + " " + name);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out.empty() ? "" : result.out.substr(0, result.out.size() - 1);
}

// Builds the package as `make package` does, into `folder`; returns the
// .deb's path, or "" after a failure.
std::string built_debian_package(const std::string& folder)
{
    const CommandResult built = run_shell(shell_quoted(VAQAPP_CPACK) + " -G DEB --config " +
                                          shell_quoted(build_dir + "/CPackConfig.cmake") + " -B " +
                                          shell_quoted(folder));
    EXPECT_EQ(built.status, 0) << built.out << built.err;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".deb")
            return entry.path().string();
    ADD_FAILURE() << "no package built: " << built.out;
    return "";
}

// A game as Debian lays one out: the program in /usr/games, its manual
// page in section 6, its copyright and changelog in its documentation.
TEST(DebianPackage, HoldsTheGameItsManualPageCopyrightAndChangelog)
{
    const TemporaryFolder folder("packaging");
    const std::string deb = built_debian_package(folder.path());
    ASSERT_FALSE(deb.empty());

    EXPECT_EQ(field(deb, "Package"), "vaqapp");
    EXPECT_EQ(field(deb, "Version"), VAQAPP_VERSION);
    EXPECT_EQ(field(deb, "Section"), "games");
    EXPECT_EQ(field(deb, "Priority"), "optional");
    const std::string maintainer = field(deb, "Maintainer");
    EXPECT_NE(maintainer.find('@'), std::string::npos);
    EXPECT_NE(field(deb, "Depends").find("libc6"), std::string::npos) << field(deb, "Depends");
    EXPECT_NE(field(deb, "Depends").find("libstdc++6"), std::string::npos) << field(deb, "Depends");
    EXPECT_GE(lines_of(field(deb, "Description")).size(), 2u) << "no long description";

    const TemporaryFolder unpacked("packaging");
    const CommandResult extracted = run_shell("dpkg-deb -x " + shell_quoted(deb) + " " + shell_quoted(unpacked.path()));
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    const std::string& root = unpacked.path();
    EXPECT_EQ(files_under(root),
              (std::vector<std::string>{"usr/games/vaqapp", "usr/share/doc/vaqapp/changelog.gz",
                                        "usr/share/doc/vaqapp/copyright", "usr/share/man/man6/vaqapp.6.gz"}));
    expect_installed_manual_page(root + "/usr/share/man/man6/vaqapp.6.gz");
    const CommandResult kind = run_shell("file -b " + shell_quoted(root + "/usr/games/vaqapp"));
    EXPECT_NE(kind.out.find(", stripped"), std::string::npos) << kind.out;
    EXPECT_EQ(file_content(root + "/usr/share/doc/vaqapp/copyright").value_or(""),
              file_content(source_dir + "/packaging/copyright").value_or(""));
    // The newest entry is this version's, signed by the package's maintainer.
    const std::vector<std::string> changelog = lines_of(
        reproducible_gzip_content(root + "/usr/share/doc/vaqapp/changelog.gz"));
    ASSERT_FALSE(changelog.empty());
    EXPECT_EQ(changelog.front().rfind("vaqapp (" VAQAPP_VERSION ") ", 0), 0u) << changelog.front();
    const auto trailer = std::find_if(changelog.begin(), changelog.end(),
                                      [](const std::string& line) { return line.rfind(" -- ", 0) == 0; });
    ASSERT_NE(trailer, changelog.end());
    EXPECT_EQ(trailer->rfind(" -- " + maintainer + "  ", 0), 0u) << *trailer;

    // Owned by root; folders and the program open to all, files readable by all.
    const CommandResult listing = run_shell("dpkg-deb -c " + shell_quoted(deb));
    ASSERT_EQ(listing.status, 0) << listing.err;
    for (const std::string& line : lines_of(listing.out)) {
        SCOPED_TRACE(line);
        EXPECT_NE(line.find(" root/root "), std::string::npos);
        const bool folder_or_program = line.front() == 'd' || line.ends_with("./usr/games/vaqapp");
        EXPECT_EQ(line.substr(1, 9), folder_or_program ? "rwxr-xr-x" : "rw-r--r--");
    }
}

// Debian's own checker of packages finds no error and nothing to warn of
// (its notes for information, such as the spellings the screens keep, may
// stay).
TEST(DebianPackage, PassesLintian)
{
    const TemporaryFolder folder("packaging");
    const std::string deb = built_debian_package(folder.path());
    ASSERT_FALSE(deb.empty());
    const CommandResult checked = run_shell("lintian --no-cfg --fail-on error,warning " + shell_quoted(deb));
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    for (const std::string& line : lines_of(checked.out)) {
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
        EXPECT_NE(line.rfind("W: ", 0), 0u) << line;
    }
}

}  // namespace

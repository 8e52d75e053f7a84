// A private scratch folder for one test, removed with its contents at the
// end. When the test has failed by then, the ends of the files named with
// reportOnFailure() go to stderr first, and with VST_KEEP_FAILED set the whole
// folder is copied there for a closer look.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vsttest {

// The folder lives exactly as long as the object: path_ is set once, when the folder could be
// made, and stays empty otherwise. Names given to file(), write() and read() are relative to it,
// so check valid() first: with an empty path_, file("x") is "/x".
class ScratchDir {
  public:
    explicit ScratchDir(const char *prefix = "vst-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
        // mkdtemp() replaces the X's in pattern itself, so pattern holds the real folder name only
        // after success.
        if (::mkdtemp(pattern.data()) != nullptr) // mode 0700
            path_ = pattern;
    }
    ~ScratchDir() {
        if (path_.empty())
            return;
        if (::testing::Test::HasFailure())
            reportFailure();
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    bool valid() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

    // Writes name afresh and returns its path.
    std::string write(const std::string &name, const std::string &content) const {
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out << content;
        return file(name);
    }
    // A file that is missing or cannot be opened reads as empty text, the same as an empty file.
    std::string read(const std::string &name) const {
        std::ifstream in(file(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void reportOnFailure(std::vector<std::string> names) { reported_ = std::move(names); }

  private:
    // Walks back from the end until count + 1 newlines are seen, as the one ending the last line
    // counts too. With "a\nb\nc\n" and count 1 it stops at the newline after b and returns "c\n";
    // a text with fewer newlines comes back whole.
    static std::string lastLines(const std::string &text, std::size_t count) {
        std::size_t at = text.size();
        for (std::size_t seen = 0; at > 0 && seen <= count; --at)
            if (text[at - 1] == '\n')
                ++seen;
        return at == 0 ? text : text.substr(at + 1);
    }

    void reportFailure() const {
        if (!reported_.empty()) {
            std::fprintf(stderr, "--- what the failed test left in %s ---\n", path_.c_str());
            for (const std::string &name : reported_) {
                const std::string text = read(name);
                if (!text.empty())
                    std::fprintf(stderr, "--- %s (last lines) ---\n%s", name.c_str(),
                                 lastLines(text, 60).c_str());
            }
        }
        const char *keep = std::getenv("VST_KEEP_FAILED");
        if (keep == nullptr || *keep == '\0')
            return;
        // Null when no test is running, hence the plain name "test".
        const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = test != nullptr
                               ? std::string(test->test_suite_name()) + "." + test->name()
                               : std::string("test");
        // Parameterized tests have slashes in their names; "Suite/Case.Name/0" becomes the single
        // folder name "Suite_Case.Name_0".
        for (char &c : name)
            if (c == '/')
                c = '_';
        // The process id keeps apart the copies of test programs running side by side.
        const std::filesystem::path copy =
            std::filesystem::path(keep) / (name + "-" + std::to_string(::getpid()));
        std::error_code error;
        std::filesystem::create_directories(copy, error);
        std::filesystem::copy(path_, copy, std::filesystem::copy_options::recursive, error);
        std::fprintf(stderr, "--- kept in %s%s ---\n", copy.c_str(),
                     error ? (": " + error.message()).c_str() : "");
    }

    std::string path_;
    std::vector<std::string> reported_;
};

} // namespace vsttest

// The bash completion offers the commands, the options of the command being
// typed and the common ones, and nothing for a number.
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The completions bash would offer for the words typed so far.
std::string complete(const std::string &typed) {
    vsttest::ScratchDir dir("vst-completion");
    const std::string script = dir.file("complete.sh");
    {
        // The file is closed at the end of this block, before bash starts, so that the buffered
        // text is on disk when the script is read.
        std::FILE *file = std::fopen(script.c_str(), "w");
        if (file == nullptr)
            return "<no script>";
        // The typed words go unquoted into a bash array, so bash splits them and '' becomes an
        // empty last word, the one being completed. Matches come out sorted, each followed by a
        // blank. With none, printf still prints one empty line, which turns into the single blank
        // expected for number values.
        std::fprintf(file,
                     "source '%s'\nCOMP_WORDS=(%s)\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                     "_vostrel\nprintf '%%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' '\n",
                     VST_COMPLETION_PATH, typed.c_str());
        std::fclose(file);
    }
    // Destroyed before dir, so pclose has waited for bash by the time the folder goes.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(("bash " + script).c_str(), "r"), ::pclose);
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr)
        out += buffer;
    return out;
}

TEST(VostrelCompletion, CommandsThenTheirOptions) {
    // A prefix alone is not enough to be offered: --w gives --words only after read-block, while
    // info gets --work-mode alone. The command is also recognised behind an option, as in --json
    // sensors.
    const struct {
        const char *typed;
        const char *offered;
    } cases[] = {
        {"vostrel ''", "history info off ports read-block restore sensors write-block "},
        {"vostrel res", "restore "},
        {"vostrel restore --p", "--pending --port "},
        {"vostrel restore --n", "--newest-verified --no-verify "},
        {"vostrel history --s", "--serial --settings "},
        {"vostrel history --serial ''", " "},
        {"vostrel write-block --with", "--without-backup "},
        {"vostrel re", "read-block restore "},
        {"vostrel rea", "read-block "},
        {"vostrel sensors --c", "--count --csv "},
        {"vostrel --json sensors --i", "--interval "},
        {"vostrel read-block --wo", "--words --work-mode "},
        {"vostrel info --w", "--work-mode "},
        {"vostrel write-block --no", "--no-verify "},
        {"vostrel info --port ''", " "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(complete(c.typed), c.offered);
    }
}

} // namespace

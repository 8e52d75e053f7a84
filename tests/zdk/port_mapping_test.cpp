// Where a port's device comes from: discovery on fake device trees (a scratch
// folder standing for /dev and /sys, with links like udev's), ports.conf in
// its two forms and its faults, and the order in which the variable, the
// files and discovery are asked. Nothing here looks at the machine's devices.
#include "zdk/port_discovery.h"
#include "zdk/port_path.h"
#include "zdk/ports_file.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zdk::ErrorCode;

// One entry of a fake tree, relative to its root: a link when linkTo is set,
// else a file with content.
struct Node {
    std::string path;
    // The defaults let a row write {"dev/ttyUSB0"} for an empty file. When this is set, build()
    // makes a link and ignores content.
    std::string linkTo = {};
    std::string content = {};
};

// The target may be relative, absolute through "{root}", or missing from the tree; build() does
// not check that it exists.
Node link(std::string path, std::string to) {
    return {std::move(path), std::move(to)};
}
// A built-in port: its device node, and the UART type its driver reports
// (nullptr: no type file).
std::vector<Node> builtInPort(const std::string &name, const char *type) {
    // The node is an ordinary empty file, since a test cannot count on being allowed to make
    // device nodes. Discovery therefore has to list it without asking for a character device.
    std::vector<Node> nodes{{"dev/" + name}};
    // The type ends in a newline, as sysfs writes it, so the reader has to cope with the line end.
    if (type != nullptr)
        nodes.push_back({"sys/class/tty/" + name + "/type", "", std::string(type) + "\n"});
    return nodes;
}

// The first list is taken by value, so it can be extended and returned while the caller's list
// stays as it was. This also lets the tables nest calls.
std::vector<Node> concat(std::vector<Node> a, const std::vector<Node> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// "{root}" in a link's target stands for the tree's root, as the kernel's
// /proc/PID/fd links name files by their full path.
void build(const std::string &root, const std::vector<Node> &nodes) {
    for (const Node &node : nodes) {
        // Parent folders are made on the way, so nodes may come in any order. A link may also come
        // before its target, as in the by-id rows, because creating a symlink does not look at
        // what it points to.
        const fs::path at = fs::path(root) / node.path;
        fs::create_directories(at.parent_path());
        std::string target = node.linkTo;
        // Only a mark at the very start counts, and 6 is the length of "{root}". With root /tmp/a,
        // "{root}/dev/ttyS0" becomes /tmp/a/dev/ttyS0.
        if (target.rfind("{root}", 0) == 0)
            target.replace(0, 6, root);
        // A relative target is stored as written and resolved from the link's own folder:
        // ../../ttyUSB0 in dev/serial/by-id leads to dev/ttyUSB0.
        if (!target.empty())
            fs::create_symlink(target, at);
        else
            std::ofstream(at) << node.content;
    }
}

// A process in the tree's proc folder with its name and one descriptor open
// on a node.
std::vector<Node> holder(const std::string &pid, const std::string &comm, const std::string &node) {
    // The link must carry the full path of the node inside the scratch tree, since discovery has
    // to match an open descriptor to a device of that same tree.
    return {{"proc/" + pid + "/comm", "", comm + "\n"},
            link("proc/" + pid + "/fd/0", "{root}/" + node)};
}

// Paths relative to root, as the test rows give them.
std::vector<std::string> relative(const std::vector<std::string> &paths, const std::string &root) {
    // The slash belongs to the prefix, so a sibling such as /tmp/root2 is not taken for part of
    // /tmp/root. Dropping root.size() + 1 characters turns /tmp/root/dev/ttyS0 into dev/ttyS0. A
    // path from elsewhere keeps its full text with a mark, which makes the comparison fail
    // visibly.
    std::vector<std::string> out;
    for (const std::string &path : paths)
        out.push_back(path.rfind(root + "/", 0) == 0 ? path.substr(root.size() + 1)
                                                     : "(outside) " + path);
    return out;
}

// Links as udev makes them: relative, from dev/serial/by-id to the node.
const std::string ById = "dev/serial/by-id/";

struct DiscoveryCase {
    const char *name;
    std::vector<Node> tree;
    // Relative to the root and in the exact order wanted. A device that must be left out is simply
    // absent, since the whole list is compared.
    std::vector<std::string> expected;
};

// The rows fix this order: by-id links sorted by name, then ttyUSB, ttyACM and ttyS nodes. Numbers
// are compared as numbers, so ttyUSB2 precedes ttyUSB10 although plain text order would reverse
// them. A node already listed through its by-id link is not listed again: in the first row ttyUSB0
// and ttyUSB1 appear under their link names alone. A ttyS node needs a type file with a nonzero
// number; "0", "x" and a missing file all leave it out.
const DiscoveryCase discoveryCases[] = {
    {"ByIdFirstSortedThenTheRest",
     concat({link(ById + "usb-Prolific_PL2303-if00-port0", "../../ttyUSB1"),
             link(ById + "usb-FTDI_FT232R_A1B2-if00-port0", "../../ttyUSB0"),
             {"dev/ttyUSB0"},
             {"dev/ttyUSB1"},
             {"dev/ttyACM0"}},
            builtInPort("ttyS0", "4")),
     {ById + "usb-FTDI_FT232R_A1B2-if00-port0", ById + "usb-Prolific_PL2303-if00-port0",
      "dev/ttyACM0", "dev/ttyS0"}},
    {"UsbThenAcmEachByNumber",
     {{"dev/ttyUSB10"}, {"dev/ttyACM1"}, {"dev/ttyUSB2"}, {"dev/ttyACM0"}},
     {"dev/ttyUSB2", "dev/ttyUSB10", "dev/ttyACM0", "dev/ttyACM1"}},
    {"ByIdLinkToAnAcmDeviceListsItOnce",
     {link(ById + "usb-Phone_Modem-if01", "../../ttyACM0"), {"dev/ttyACM0"}, {"dev/ttyUSB0"}},
     {ById + "usb-Phone_Modem-if01", "dev/ttyUSB0"}},
    {"TtySWithoutUartSkipped",
     concat(concat(concat(builtInPort("ttyS0", "4"), builtInPort("ttyS1", "0")),
                   concat(builtInPort("ttyS2", nullptr), builtInPort("ttyS10", "4"))),
            // A type without a device node is no port.
            {{"sys/class/tty/ttyS3/type", "", "4\n"},
             {"sys/class/tty/ttyS4/type", "", "x\n"},
             {"dev/ttyS4"}}),
     {"dev/ttyS0", "dev/ttyS10"}},
    {"DanglingByIdLinkLeftOut",
     {link(ById + "usb-Unplugged_Cable-if00-port0", "../../ttyUSB5"), {"dev/ttyUSB0"}},
     {"dev/ttyUSB0"}},
    {"NamesThatOnlyLookAlikeAreNoPorts",
     concat({{"dev/ttyUSB"},
             {"dev/ttyUSBx1"},
             {"dev/ttyACM0a"},
             {"dev/tty0"},
             {"dev/ttyprintk"},
             {"dev/console"},
             {"dev/ttySAC0"},
             {"sys/class/tty/ttySAC0/type", "", "4\n"}},
            builtInPort("ttyS0a", "4")),
     {}},
    {"NothingOnAPcWithoutHardware",
     concat(concat(builtInPort("ttyS0", "0"), builtInPort("ttyS1", "0")),
            builtInPort("ttyS31", "0")),
     {}},
    {"NoDevFolder", {{"etc/hostname"}}, {}},
    // Where the kernel writes, and where someone logs in, is no phone's port.
    {"ActiveKernelConsoleLeftOut",
     concat(concat(builtInPort("ttyS0", "4"), builtInPort("ttyS1", "4")),
            {{"dev/ttyUSB0"}, {"sys/class/tty/console/active", "", "tty0 ttyS0\n"}}),
     {"dev/ttyUSB0", "dev/ttyS1"}},
    {"ConsoleOfTheCommandLineLeftOut",
     concat(concat(builtInPort("ttyS0", "4"), builtInPort("ttyS1", "4")),
            {{"proc/cmdline", "", "root=/dev/vda console=ttyS1,115200n8 quiet\n"}}),
     {"dev/ttyS0"}},
    {"PortsHeldByAGettyOrAnotherProgramLeftOut",
     concat(concat(concat(builtInPort("ttyS0", "4"), builtInPort("ttyS1", "4")),
                   concat(holder("4000001", "agetty", "dev/ttyS0"),
                          holder("4000002", "minicom", "dev/ttyUSB1"))),
            {{"dev/ttyUSB0"}, {"dev/ttyUSB1"}}),
     {"dev/ttyUSB0", "dev/ttyS1"}},
    {"AHeldAdapterIsLeftOutUnderItsByIdName",
     concat({link(ById + "usb-Held_Cable-if00-port0", "../../ttyUSB0"),
             {"dev/ttyUSB0"},
             {"dev/ttyACM0"}},
            holder("4000003", "picocom", "dev/ttyUSB0")),
     {"dev/ttyACM0"}},
};

// GoogleTest finds this overload through the type's namespace and prints the row's name; without
// it a failing row would be shown as raw bytes.
void PrintTo(const DiscoveryCase &row, std::ostream *out) {
    *out << row.name;
}

// Takes its rows from discoveryCases through the instantiation below, so a new case needs just a
// new row.
class DiscoveryTest : public ::testing::TestWithParam<DiscoveryCase> {};

// Builds the row's tree in a fresh scratch folder and compares the full list, so a wrong order, an
// extra port and a missing one all fail.
TEST_P(DiscoveryTest, ListsThePortsInOrder) {
    const DiscoveryCase &row = GetParam();
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string root = dir.file("root");
    fs::create_directories(root);
    build(root, row.tree);
    EXPECT_EQ(relative(zdk::discoverSerialDevices(root), root), row.expected);
    // A root given with a final '/' names the same tree.
    EXPECT_EQ(relative(zdk::discoverSerialDevices(root + "/"), root), row.expected);
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Trees, DiscoveryTest, ::testing::ValuesIn(discoveryCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// ports.conf as text.

struct ParseCase {
    const char *name;
    // A std::string and not a char pointer, because one row holds a NUL byte. That row passes the
    // length 14, counted as 8 characters, the NUL, 4 characters and the line end.
    std::string text;
    zdk::PortsFile::State state;
    // Filled for State::List alone. The other rows leave it empty, which checks that a refused
    // file hands over no devices from its good lines.
    std::vector<std::string> devices = {};
    // Filled for State::Pattern alone. "PathAfterAPattern" expects it empty although its first
    // line is a valid pattern.
    std::string pattern = {};
    std::string errorMentions = {}; // Unusable: what the text must say
};

using State = zdk::PortsFile::State;

const ParseCase parseCases[] = {
    {"ListPortOneFirst",
     "/dev/serial/by-id/usb-Red-if00-port0\n/dev/ttyS0\n",
     State::List,
     {"/dev/serial/by-id/usb-Red-if00-port0", "/dev/ttyS0"}},
    {"CommentsBlanksAndCarriageReturns",
     "# the bench's cables\r\n\r\n  /dev/ttyUSB3 \t# the red one\r\n\t/dev/ttyACM0\r\n   # end\n",
     State::List,
     {"/dev/ttyUSB3", "/dev/ttyACM0"}},
    {"HashInsideAPathIsPartOfIt", "/dev/odd#name\n", State::List, {"/dev/odd#name"}},
    {"LastLineWithoutLineEnd",
     "/dev/ttyUSB0\n/dev/ttyUSB1",
     State::List,
     {"/dev/ttyUSB0", "/dev/ttyUSB1"}},
    {"PatternLine",
     "# USB adapters by number\n/dev/ttyUSB%d  # as plugged in\n",
     State::Pattern,
     {},
     "/dev/ttyUSB%d"},
    {"OnlyCommentsIsEmpty", "# nothing chosen yet\n\n   \n#/dev/ttyUSB0\n", State::Empty},
    {"NothingAtAllIsEmpty", "", State::Empty},
    {"PatternBesideAPath", "/dev/ttyS0\n/tmp/phone/tty%d\n", State::Unusable, {}, {}, "line 2"},
    {"PathAfterAPattern", "/tmp/phone/tty%d\n/dev/ttyS0\n", State::Unusable, {}, {}, "line 2"},
    {"TwoPatterns", "/a/tty%d\n\n/b/tty%d\n", State::Unusable, {}, {}, "line 3"},
    {"BadPattern", "\n/dev/tty%d%d\n", State::Unusable, {}, {}, "line 2"},
    {"OtherConversionInAPattern", "/dev/tty%d%s\n", State::Unusable, {}, {}, "only %d"},
    {"NulByte", std::string("/dev/tty\0USB0\n", 14), State::Unusable, {}, {}, "NUL"},
    {"PathTooLong", "/" + std::string(5000, 'a') + "\n", State::Unusable, {}, {}, "too long"},
    // Any '%' but one %d is refused, never taken for part of a device's name.
    {"PercentSIsNoPath", "/dev/tty%s\n", State::Unusable, {}, {}, "only %d"},
    {"PercentInsideAName",
     "/dev/serial/by-id/usb-100%_Cable\n",
     State::Unusable,
     {},
     {},
     "line 1, \"/dev/serial/by-id/usb-100%_Cable\", is not a valid port pattern"},
    {"DoublePercent", "/dev/tty%%d\n", State::Unusable, {}, {}, "only %d"},
    {"PercentInAListLine", "/dev/ttyS0\n/dev/ttyS%x\n", State::Unusable, {}, {}, "line 2"},
};

void PrintTo(const ParseCase &row, std::ostream *out) {
    *out << row.name;
}

// Works on text alone; the states that need a real file, such as Missing, are tested in
// PortsFileReadTest.
class PortsFileParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PortsFileParseTest, GivesTheEntriesOrSaysWhatIsWrong) {
    const ParseCase &row = GetParam();
    // The text is passed in directly and the path need not exist. It is given so that the error
    // can be checked for naming the file.
    const zdk::PortsFile file = zdk::parsePortsFile(row.text, "/home/u/.config/zdk95eg/ports.conf");
    // State, devices and pattern are compared for every row, so entries left over in the wrong
    // field fail as well.
    EXPECT_EQ(file.state, row.state);
    EXPECT_EQ(file.devices, row.devices);
    EXPECT_EQ(file.pattern, row.pattern);
    if (row.state == State::Unusable) {
        // The faults share one error code, so the text is what tells the user which file and line
        // to mend.
        EXPECT_EQ(file.error.code, ErrorCode::BadPortPattern);
        EXPECT_NE(file.error.text.find("/home/u/.config/zdk95eg/ports.conf"), std::string::npos)
            << file.error.text;
        EXPECT_NE(file.error.text.find(row.errorMentions), std::string::npos) << file.error.text;
    } else {
        EXPECT_EQ(file.error.code, ErrorCode::None) << file.error.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, PortsFileParseTest, ::testing::ValuesIn(parseCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Separates Missing, where the next source may be asked, from Unusable, where something is there
// but cannot serve and has to be reported.
TEST(PortsFileReadTest, MissingFileAndFilesThatCannotBeRead) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    EXPECT_EQ(zdk::readPortsFile(dir.file("none.conf")).state, State::Missing);
    // Here the system reports ENOTDIR and not ENOENT, and both have to count as missing.
    EXPECT_EQ(zdk::readPortsFile(dir.write("plain", "x") + "/ports.conf").state, State::Missing)
        << "a file where the folder should be is no ports.conf";

    const zdk::PortsFile list = zdk::readPortsFile(dir.write("ports.conf", "/dev/ttyUSB0\n"));
    EXPECT_EQ(list.state, State::List);
    EXPECT_EQ(list.devices, std::vector<std::string>{"/dev/ttyUSB0"});

    fs::create_directories(dir.file("folder.conf"));
    // Opening a FIFO for reading normally waits for a writer, so a reader that did not guard
    // against this would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(dir.file("fifo.conf").c_str(), 0600), 0);
    // One byte over the limit. The content is a single long comment, so the size is the one thing
    // wrong with it.
    const std::string big = dir.write("big.conf", std::string(zdk::MaxPortsFileSize + 1, '#'));
    struct Row {
        std::string path;
        const char *mentions;
    };
    // /dev/zero has no end, so it must be turned away by its kind before an attempt to read it
    // whole.
    for (const Row &row : {Row{dir.file("folder.conf"), "not a regular file"},
                           Row{dir.file("fifo.conf"), "not a regular file"},
                           Row{"/dev/zero", "not a regular file"}, Row{big, "larger than"}}) {
        SCOPED_TRACE(row.path);
        const zdk::PortsFile file = zdk::readPortsFile(row.path);
        EXPECT_EQ(file.state, State::Unusable);
        EXPECT_EQ(file.error.code, ErrorCode::BadPortPattern);
        EXPECT_NE(file.error.text.find(row.path), std::string::npos) << file.error.text;
        EXPECT_NE(file.error.text.find(row.mentions), std::string::npos) << file.error.text;
    }
    if (::geteuid() != 0) { // root reads any file
        // Mode 0 takes away the owner's read permission too. The file exists, so the result has to
        // be Unusable and not Missing.
        const std::string locked = dir.write("locked.conf", "/dev/ttyUSB0\n");
        ::chmod(locked.c_str(), 0);
        const zdk::PortsFile file = zdk::readPortsFile(locked);
        EXPECT_EQ(file.state, State::Unusable);
        EXPECT_NE(file.error.text.find("cannot be read"), std::string::npos) << file.error.text;
    }
}

// ---------------------------------------------------------------------------
// Which source decides, and what an index then reaches.

struct MappingCase {
    const char *name;
    // nullopt leaves the variable out of the sources.
    std::optional<std::string> variable = std::nullopt; // ZDK95EG_PORTS
    // nullopt means that no file is written; a text with comments alone is a file that exists but
    // chooses nothing. The rows tell the two apart.
    std::optional<std::string> userFile = std::nullopt;
    std::optional<std::string> systemFile = std::nullopt;
    std::vector<Node> tree = {};
    // Counts from 0, while the messages count from 1: index 1 is reported as "port 2".
    int32_t index = 0;
    // Reached: the path, "{root}" standing for the fake root; else the code
    // and what the text says.
    std::optional<std::string> path = std::nullopt;
    // Compared when path is unset, so such a row has to name a code.
    ErrorCode error = ErrorCode::None;
    // Pieces that must all occur in the error text, in whatever order, after expand() has filled
    // in the marks.
    std::vector<std::string> mentions = {};
    // Left empty where a row does not check the origin.
    std::string origin = {};
};

// One adapter under two names. Discovery counts it once, by its by-id link, so a row that adds
// ttyS0 reaches that port with index 1.
const std::vector<Node> OneAdapter = {link(ById + "usb-FTDI_A1-if00-port0", "../../ttyUSB0"),
                                      {"dev/ttyUSB0"}};

// The sources are asked in the order variable, user file, system file, discovery. A missing file
// or one without entries passes the question on, but a malformed one ends the search with its
// error, even if the system file is good. A pattern is filled in without looking for the device:
// index 1 gives /dev/ttyUSB1 although the tree holds ttyUSB0 alone. A list has an end: with two
// devices the valid indexes are 0 and 1, so index 2 fails as "Port 3". Negative indexes are
// refused for lists and discovery alike.
const MappingCase mappingCases[] = {
    {.name = "VariableWinsOverFilesAndDevices",
     .variable = "/dev/ttyUSB%d",
     .userFile = "/dev/ttyS0\n",
     .systemFile = "/dev/ttyS1\n",
     .tree = OneAdapter,
     .index = 1,
     .path = "/dev/ttyUSB1",
     .origin = "port 2 from ZDK95EG_PORTS"},
    {.name = "VariableErrorsAsBefore",
     .variable = "/dev/tty%s",
     .userFile = "/dev/ttyS0\n",
     .error = ErrorCode::BadPortPattern,
     .mentions = {"ZDK95EG_PORTS \"/dev/tty%s\" is not a valid port pattern"}},
    {.name = "UserFileBeforeSystemFile",
     .userFile = "/dev/ttyUSB7\n/dev/ttyUSB8\n",
     .systemFile = "/dev/ttyS1\n",
     .tree = OneAdapter,
     .index = 1,
     .path = "/dev/ttyUSB8",
     .origin = "port 2 from {config}/zdk95eg/ports.conf"},
    {.name = "SystemFileWithoutUserFile",
     .systemFile = "/dev/ttyS1\n",
     .tree = OneAdapter,
     .path = "/dev/ttyS1",
     .origin = "port 1 from {root}/etc/zdk95eg/ports.conf"},
    {.name = "FilePatternReachesAnyIndex",
     .userFile = "/tmp/phone/tty%d\n",
     .index = 41,
     .path = "/tmp/phone/tty41"},
    {.name = "FileWithoutEntriesIsPassedOver",
     .userFile = "# choose a device here\n",
     .systemFile = "\n",
     .tree = OneAdapter,
     .path = "{root}/dev/serial/by-id/usb-FTDI_A1-if00-port0",
     .origin = "port 1, found by discovery"},
    {.name = "IndexBeyondTheFilesList",
     .userFile = "/dev/ttyUSB7\n/dev/ttyUSB8\n",
     .index = 2,
     .error = ErrorCode::DeviceMissing,
     .mentions = {"Port 3 is not in {config}/zdk95eg/ports.conf", "2 devices"}},
    {.name = "MalformedUserFileIsNotPassedOver",
     .userFile = "/dev/ttyS0\n/dev/tty%d\n",
     .systemFile = "/dev/ttyS1\n",
     .tree = OneAdapter,
     .error = ErrorCode::BadPortPattern,
     .mentions = {"{config}/zdk95eg/ports.conf line 2"}},
    {.name = "DiscoveryWhenNothingIsSet",
     .tree = concat(OneAdapter, builtInPort("ttyS0", "4")),
     .index = 1,
     .path = "{root}/dev/ttyS0",
     .origin = "port 2, found by discovery"},
    {.name = "IndexBeyondTheDevicesFound",
     .tree = OneAdapter,
     .index = 3,
     .error = ErrorCode::DeviceMissing,
     .mentions = {"Port 4 not found", "1 device found",
                  "{root}/dev/serial/by-id/usb-FTDI_A1-if00-port0"}},
    {.name = "NoSerialDeviceFound",
     .tree = builtInPort("ttyS0", "0"),
     .error = ErrorCode::DeviceMissing,
     .mentions = {"No serial device found", "ls {root}/dev/serial/by-id", "cable", "driver",
                  "ports.conf"}},
    {.name = "NegativeIndexWithAList",
     .userFile = "/dev/ttyUSB7\n",
     .index = -1,
     .error = ErrorCode::BadPortIndex,
     .mentions = {"-1", "count from 0"}},
    {.name = "NegativeIndexWithDiscovery",
     .tree = OneAdapter,
     .index = -3,
     .error = ErrorCode::BadPortIndex,
     .mentions = {"-3"}},
};

// The search starts again from the beginning after each replacement, so a value must not contain
// its own mark or the loop would not end. The folder names change from run to run, which is why
// the rows use marks.
std::string expand(std::string text, const std::string &root, const std::string &config) {
    for (const auto &[mark, value] : {std::pair<std::string, std::string>{"{root}", root},
                                      std::pair<std::string, std::string>{"{config}", config}})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, mark.size(), value);
    return text;
}

void PrintTo(const MappingCase &row, std::ostream *out) {
    *out << row.name;
}

// Covers the choice of source and the lookup of the index together; reading the environment is
// tested on its own further down.
class PortMappingTest : public ::testing::TestWithParam<MappingCase> {};

// Lays out the row's tree and files, fills the sources by hand, and checks the path or the error
// that comes out.
TEST_P(PortMappingTest, FirstSourceFoundDecides) {
    const MappingCase &row = GetParam();
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string root = dir.file("root");
    const std::string config = dir.file("config");
    // build() makes only the folders its nodes need, so a row with an empty tree would otherwise
    // have no root at all.
    fs::create_directories(root);
    build(root, row.tree);
    // Filled directly and not from the environment, so the variables and configuration of the
    // machine running the test have no influence.
    zdk::PortMappingSources sources;
    sources.pattern = row.variable;
    // Order is priority: the user's file first. Both paths are listed even when the row writes
    // neither file, which leaves it to the resolver to pass over missing ones.
    sources.files = {config + "/zdk95eg/ports.conf", root + "/etc/zdk95eg/ports.conf"};
    sources.root = root;
    if (row.userFile)
        build(config, {{"zdk95eg/ports.conf", "", *row.userFile}});
    // Goes into the same root as the devices, after the tree, as the system file lies below the
    // root that discovery searches.
    if (row.systemFile)
        build(root, {{"etc/zdk95eg/ports.conf", "", *row.systemFile}});

    // Resolving yields a mapping, and the index is applied to it afterwards. A malformed file
    // found while resolving therefore shows up in the result of portPath.
    const zdk::PortPathResult result = zdk::portPath(zdk::resolvePortMapping(sources), row.index);
    // Whether a row gives a path decides between success and failure; the error text is printed if
    // the two disagree.
    EXPECT_EQ(result.ok, row.path.has_value()) << result.error.text;
    if (row.path) {
        EXPECT_EQ(result.path, expand(*row.path, root, config));
        EXPECT_EQ(result.error.code, ErrorCode::None);
        if (!row.origin.empty()) {
            EXPECT_EQ(result.origin, expand(row.origin, root, config));
        }
    } else {
        EXPECT_EQ(result.error.code, row.error);
        // Checks pieces of the message and not the whole, so the wording around them can change
        // without touching the table.
        for (const std::string &mention : row.mentions)
            EXPECT_NE(result.error.text.find(expand(mention, root, config)), std::string::npos)
                << result.error.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, PortMappingTest, ::testing::ValuesIn(mappingCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Sets variables for one test and puts back what was there.
class EnvironmentScope {
  public:
    // Saves the values at construction, so the object has to exist before the first call of set().
    explicit EnvironmentScope(std::vector<std::string> names) : names_(std::move(names)) {
        for (const std::string &name : names_) {
            const char *value = std::getenv(name.c_str());
            // The value is copied because the pointer from getenv may become invalid once the
            // variable is changed. nullopt records that it was not set at all.
            saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // Runs on every way out of the test, including an early return from a failed ASSERT, so later
    // tests in the process see the old values.
    ~EnvironmentScope() {
        for (std::size_t i = 0; i < names_.size(); ++i)
            set(names_[i], saved_[i]);
    }
    // Keeps unset and empty apart: nullopt removes the variable, while an empty string sets it to
    // nothing. The final 1 lets setenv overwrite an existing value.
    static void set(const std::string &name, const std::optional<std::string> &value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

  private:
    std::vector<std::string> names_;
    // Runs parallel to names_: saved_[i] is the old value of names_[i].
    std::vector<std::optional<std::string>> saved_;
};

TEST(PortMappingSourcesTest, ComeFromTheEnvironment) {
    // Must name each variable the loop below sets, because set() itself saves nothing.
    EnvironmentScope scope({"ZDK95EG_PORTS", "XDG_CONFIG_HOME", "HOME", "ZDK95EG_SYSROOT"});
    struct Row {
        const char *name;
        // What the environment holds for the row; nullopt leaves the variable unset.
        std::optional<std::string> ports, xdg, home, sysroot;
        // What has to come out, from here down to root.
        std::optional<std::string> pattern;
        std::vector<std::string> files;
        std::string root;
    };
    // The values follow the order of the fields: four variables, then pattern, files and root. The
    // user's file comes from XDG_CONFIG_HOME if that is an absolute path, else from .config below
    // an absolute HOME, else it is left out and the system file stands alone. "/x/" and "/x" give
    // the same path, without a double slash. An empty sysroot counts as "/", while /tmp/fake is
    // put before the system file's path and leaves the user's file where it was.
    const Row rows[] = {
        {"Nothing set",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"/etc/zdk95eg/ports.conf"},
         "/"},
        {"Pattern set",
         "/dev/ttyACM%d",
         "/x",
         "/h",
         std::nullopt,
         "/dev/ttyACM%d",
         {"/x/zdk95eg/ports.conf", "/etc/zdk95eg/ports.conf"},
         "/"},
        {"Empty pattern counts as unset",
         "",
         "/x/",
         "/h",
         std::nullopt,
         std::nullopt,
         {"/x/zdk95eg/ports.conf", "/etc/zdk95eg/ports.conf"},
         "/"},
        {"HOME's .config without XDG_CONFIG_HOME",
         std::nullopt,
         std::nullopt,
         "/home/u",
         std::nullopt,
         std::nullopt,
         {"/home/u/.config/zdk95eg/ports.conf", "/etc/zdk95eg/ports.conf"},
         "/"},
        {"Relative XDG_CONFIG_HOME is ignored",
         std::nullopt,
         "rel/config",
         "/home/u",
         "",
         std::nullopt,
         {"/home/u/.config/zdk95eg/ports.conf", "/etc/zdk95eg/ports.conf"},
         "/"},
        {"Relative HOME is ignored",
         std::nullopt,
         std::nullopt,
         "home",
         std::nullopt,
         std::nullopt,
         {"/etc/zdk95eg/ports.conf"},
         "/"},
        {"Sysroot moves the system file and discovery",
         std::nullopt,
         "/x",
         std::nullopt,
         "/tmp/fake",
         std::nullopt,
         {"/x/zdk95eg/ports.conf", "/tmp/fake/etc/zdk95eg/ports.conf"},
         "/tmp/fake"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // All four are written for each row, the unset ones too, so nothing from the previous row
        // or from the machine remains.
        EnvironmentScope::set("ZDK95EG_PORTS", row.ports);
        EnvironmentScope::set("XDG_CONFIG_HOME", row.xdg);
        EnvironmentScope::set("HOME", row.home);
        EnvironmentScope::set("ZDK95EG_SYSROOT", row.sysroot);
        const zdk::PortMappingSources sources = zdk::portMappingSourcesFromEnvironment();
        // Compares optionals, so an empty variable has to give nullopt; an empty pattern would
        // fail here.
        EXPECT_EQ(sources.pattern, row.pattern);
        EXPECT_EQ(sources.files, row.files);
        EXPECT_EQ(sources.root, row.root);
    }
}

} // namespace

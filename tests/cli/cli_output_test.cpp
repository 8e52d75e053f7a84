// vostrel's output read back as a program reads it: JSON parsed, texts as a
// person sees them, null where the phone did not answer.
#include "cli/cli_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>

namespace vostrel::cli {
namespace {

// Known values go through the text and JSON formatters, and the results are compared as strings or
// through this parser. A parse error is recorded without stopping the test, and the object
// returned is then empty. On a const QJsonObject a key that is absent reads as undefined, not
// null, so isNull there also proves that the key was written. The tests share nothing but the
// builders of their input.
QJsonObject parse(const std::string &text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// The texts stand in another order than infoText prints them: the hardware text is first here and
// last there, the serial the other way round. Numbers are kept beside the texts, so JSON need not
// parse what is shown.
PhoneInfo fullInfo() {
    PhoneInfo info;
    info.texts = {"4098, Talpa T120", "31", "Europe West", "Talpa T120", "0x12ab34"};
    info.flashSerial = 0x12ab34;
    info.softwareVersion = 0x31;
    info.hardwareId = 4098;
    info.model = "Talpa T120";
    return info;
}

TEST(CliOutput, InfoWithNumbersAndWithFailedCalls) {
    EXPECT_EQ(infoText(fullInfo()), "FlashSerialNumber: 0x12ab34\nMobileSWVersion: 31\n"
                                    "LanguageGroup: Europe West\nProductName: Talpa T120\n"
                                    "MobileHWId: 4098, Talpa T120\n");
    const QJsonObject full = parse(infoJson(fullInfo()));
    EXPECT_EQ(full["flash_serial"].toInteger(), 0x12ab34);
    // The text shows this version as 31, its hexadecimal digits, while JSON carries the number,
    // 49.
    EXPECT_EQ(full["software_version"].toInteger(), 0x31);
    EXPECT_EQ(full["hardware_id"].toInteger(), 4098);
    EXPECT_EQ(full["model"].toString(), "Talpa T120");

    // The calls failed, or the model is one the library does not list.
    PhoneInfo failed;
    // Only the texts are set, so the serial, version, hardware and model members keep their
    // initial state. The "--" of a failed call must not reach JSON as a string.
    failed.texts = {"--", "--", "--", "--", "--"};
    const QJsonObject none = parse(infoJson(failed));
    for (const char *key : {"flash_serial", "software_version", "language_group", "product_name",
                            "hardware_id", "model"})
        EXPECT_TRUE(none[key].isNull()) << key;
    // Only the model is taken away, so its null does not depend on the other calls failing.
    PhoneInfo unknown = fullInfo();
    unknown.model.reset();
    EXPECT_TRUE(parse(infoJson(unknown))["model"].isNull());
}

TEST(CliOutput, SamplesAsTextAndJsonLines) {
    const Clock::time_point time{std::chrono::seconds(1797935702)};
    // The values are positional, in the order middle, maximum and minimum voltage, then battery,
    // environment and VCXO temperature, so a swap would still compile. Text has two decimals
    // throughout; JSON keeps three for volts, so 3.9126 becomes 3.91 in one and 3.913 in the
    // other, while -12.345 is -12.35 in both.
    const SensorData readings{3.9126, 4.1, 3.7, 25.5, -12.345, 30};
    EXPECT_EQ(sampleText(time, readings),
              "2026-12-22T10:35:02.000Z  VBattMiddle 3.91 V  VBattMax 4.10 V  VBattMin 3.70 V  "
              "BattTemp 25.50 \u00b0C  EnvTemp -12.35 \u00b0C  VCXOTemp 30.00 \u00b0C\n");
    const std::string line = sampleJson(time, readings);
    ASSERT_EQ(line.back(), '\n');
    // The first line feed is also the last character, so a reader can split the output by lines.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line a sample";
    const QJsonObject sample = parse(line);
    EXPECT_EQ(sample["time"].toString(), "2026-12-22T10:35:02.000Z");
    EXPECT_DOUBLE_EQ(sample["VBattMiddle"].toDouble(), 3.913);
    EXPECT_DOUBLE_EQ(sample["EnvTemp"].toDouble(), -12.35);

    // A failed reading still gives a line with its keys, each checked value being null, so the
    // series has no gap in its form.
    const QJsonObject failed = parse(sampleJson(time, std::nullopt));
    EXPECT_TRUE(failed["VBattMiddle"].isNull());
    EXPECT_TRUE(failed["VCXOTemp"].isNull());
    EXPECT_NE(sampleText(time, std::nullopt).find("VBattMiddle --"), std::string::npos);
    // JSON has no NaN, and 1e300 is finite but still comes out as null. The good value beside them
    // must survive.
    const QJsonObject odd = parse(sampleJson(time, SensorData{NAN, 1e300, 3.7, 0, 0, 0}));
    EXPECT_TRUE(odd["VBattMiddle"].isNull());
    EXPECT_TRUE(odd["VBattMax"].isNull());
    EXPECT_DOUBLE_EQ(odd["VBattMin"].toDouble(), 3.7);
}

TEST(CliOutput, WordsByOffsetAndName) {
    PucWasRecord record{};
    // Each word gets a different value, 7, 1007 and so on up to 9007, so a word under the wrong
    // name or offset shows.
    for (int i = 0; i < PucWasWordCount; ++i)
        setRecordWord(record, i, static_cast<uint16_t>(1000 * i + 7));
    const std::string text = wordsText(record);
    // The 18 characters are the first line with its line feed, 15 in all, and the start of the
    // next line's offset.
    EXPECT_EQ(text.substr(0, 18), "0000 SpgY03V 7\n000");
    // The offset is in bytes and hexadecimal: word 9 begins at byte 18, which is 0012.
    EXPECT_NE(text.find("0012 TBtecOff 9007\n"), std::string::npos);
    const QJsonObject block = parse(wordsJson(record, 3, 0x12ab34));
    EXPECT_EQ(block["version"].toInt(), 3);
    // The block number is not an argument; the 3 passed in is the version.
    EXPECT_EQ(block["block"].toInt(), 67);
    EXPECT_EQ(block["flash_serial"].toInteger(), 0x12ab34);
    const QJsonArray words = block["words"].toArray();
    ASSERT_EQ(words.size(), 10);
    EXPECT_EQ(words[9].toInt(), 9007);
    EXPECT_EQ(block["fields"].toObject()["SpgX0"].toInt(), 1007);
    EXPECT_TRUE(parse(wordsJson(record, 1, std::nullopt))["flash_serial"].isNull());
}

TEST(CliOutput, PortsAsTextAndJson) {
    SerialPortInfo usb;
    usb.path = "/dev/serial/by-id/usb-Maker_Cable-if00-port0";
    usb.target = "/dev/ttyUSB0";
    usb.owner = "root";
    usb.group = "dialout";
    // Octal: 020000 marks a character device and 0660 gives read and write to owner and group,
    // which together print as crw-rw----.
    usb.mode = 020660;
    usb.mayOpen = false;
    usb.busy = "locked by process 42";
    usb.portNumber = 1;
    // Target, busy reason and port number stay unset, which must read as free in text, leave out
    // the --port form, and give nulls in JSON.
    SerialPortInfo builtIn;
    builtIn.path = "/dev/ttyS0";
    builtIn.owner = "root";
    builtIn.group = "dialout";
    builtIn.mode = 020660;
    builtIn.mayOpen = true;

    const std::string text = portsText({usb, builtIn});
    EXPECT_NE(text.find("/dev/serial/by-id/usb-Maker_Cable-if00-port0 -> /dev/ttyUSB0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("root:dialout crw-rw----, you may not open it, busy: locked by process 42"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("reached by --port 1 or --device /dev/serial/by-id/"), std::string::npos);
    EXPECT_NE(text.find("you may open it, free\n    reached by --device /dev/ttyS0"),
              std::string::npos)
        << text;
    EXPECT_NE(portsText({}).find("No serial devices found"), std::string::npos);

    const std::vector<PortMapping> mapping{{1, "/dev/serial/by-id/usb-Maker_Cable-if00-port0"},
                                           {2, "/dev/ttyS0"}};
    const std::string listed = portsText({builtIn}, mapping);
    // Compared as a prefix, so the order is fixed too: the mapping comes before the devices, and a
    // device without a target has no arrow after its path.
    const std::string head = "The library's ports:\n"
                             "    port 1: /dev/serial/by-id/usb-Maker_Cable-if00-port0\n"
                             "    port 2: /dev/ttyS0\nSerial devices:\n/dev/ttyS0\n";
    EXPECT_EQ(listed.substr(0, head.size()), head);
    // The mapping is listed even when no serial device was found.
    const QJsonArray mapped = parse(portsJson({}, mapping))["mapping"].toArray();
    ASSERT_EQ(mapped.size(), 2);
    EXPECT_EQ(mapped[1].toObject()["port"].toInt(), 2);
    EXPECT_EQ(mapped[1].toObject()["device"].toString(), "/dev/ttyS0");

    const QJsonArray ports = parse(portsJson({usb, builtIn}))["ports"].toArray();
    ASSERT_EQ(ports.size(), 2);
    const QJsonObject first = ports[0].toObject();
    EXPECT_EQ(first["target"].toString(), "/dev/ttyUSB0");
    EXPECT_EQ(first["mode"].toString(), "crw-rw----");
    EXPECT_EQ(first["may_open"].toBool(), false);
    // Being busy is a plain true or false here; the reason has a key of its own, null for a free
    // port.
    EXPECT_EQ(first["busy"].toBool(), true);
    EXPECT_EQ(first["port"].toInt(), 1);
    const QJsonObject second = ports[1].toObject();
    EXPECT_TRUE(second["target"].isNull());
    EXPECT_TRUE(second["port"].isNull());
    EXPECT_TRUE(second["busy_reason"].isNull());
}

} // namespace
} // namespace vostrel::cli

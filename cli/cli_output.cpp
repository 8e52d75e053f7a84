// Texts and JSON documents of vostrel's results; JSON through Qt's writer.
#include "cli/cli_output.h"

#include "block/field_notes.h"
#include "link/outside_text.h"
#include "phone/phone_texts.h"
#include "phone/readings.h"
#include "phone/sensor_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>

namespace vostrel::cli {

namespace {

QString text(const std::string &value) {
    return QString::fromStdString(value);
}

// An identity text as read, or null where its call failed.
QJsonValue readText(const std::string &value) {
    // Only the failure text becomes null; an empty text that was really read stays an empty
    // string.
    return value == NoValueText ? QJsonValue() : QJsonValue(text(value));
}

template <typename T> QJsonValue number(const std::optional<T> &value) {
    // QJsonValue has no constructor for uint32_t; a double holds every 32-bit integer exactly, so
    // the cast loses nothing of a serial number.
    return value ? QJsonValue(static_cast<double>(*value)) : QJsonValue();
}

// QJsonObject keeps its keys sorted, so the order in which callers insert them does not show in
// the output. The Indented format ends with a line end of its own; Compact does not.
std::string document(const QJsonObject &object, QJsonDocument::JsonFormat format) {
    return QJsonDocument(object).toJson(format).toStdString();
}

// A reading as the record keeps it, rounded as the CSV columns are.
QJsonValue reading(double value, int decimals) {
    // JSON has no way to write NaN or infinity, so these become null, as does a value beyond
    // ReadingLimit on either side of zero.
    if (!std::isfinite(value) || std::fabs(value) > ReadingLimit)
        return QJsonValue();
    // With 2 decimals 3.9149 becomes 391.49, then 391, then 3.91.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

} // namespace

PhoneInfo phoneInfo(const PhoneSession &session) {
    PhoneInfo info;
    info.texts = session.Identity;
    info.flashSerial = session.FlashSerial;
    info.softwareVersion = session.SoftwareVersion;
    info.hardwareId = session.HardwareId;
    // Without a hardware id there is nothing to look up: model stays empty and infoJson writes
    // null.
    if (session.HardwareId)
        info.model = modelName(*session.HardwareId, session.SupportedMobiles);
    return info;
}

// The values are the identity texts as they stand, so a language group that could not be read
// shows NoValueText here and null in infoJson.
std::string infoText(const PhoneInfo &info) {
    return "FlashSerialNumber: " + info.texts.flashSerial +
           "\nMobileSWVersion: " + info.texts.softwareVersion +
           "\nLanguageGroup: " + info.texts.languageGroup +
           "\nProductName: " + info.texts.productName + "\nMobileHWId: " + info.texts.description +
           "\n";
}

// Serial, software version and hardware id come from the numbers and not from their display texts,
// so a program need not parse them.
std::string infoJson(const PhoneInfo &info) {
    QJsonObject object;
    object["flash_serial"] = number(info.flashSerial);
    object["software_version"] = number(info.softwareVersion);
    object["language_group"] = readText(info.texts.languageGroup);
    object["product_name"] = readText(info.texts.productName);
    object["hardware_id"] = number(info.hardwareId);
    object["model"] = info.model ? QJsonValue(text(*info.model)) : QJsonValue();
    return document(object, QJsonDocument::Indented);
}

std::string sampleText(Clock::time_point time, const std::optional<SensorData> &readings) {
    std::string line = isoUtcTime(time);
    // The Readings table decides which columns appear and in what order; column.member is a
    // pointer to a SensorData member, so a new row in the table is printed here, and in
    // sampleJson, without a change.
    for (const Reading &column : Readings) {
        const double value = readings ? (*readings).*column.member : NAN;
        line += std::string("  ") + column.caption + " " + formatReading(value, column.unit);
    }
    return line + "\n";
}

std::string sampleJson(Clock::time_point time, const std::optional<SensorData> &readings) {
    QJsonObject object;
    object["time"] = text(isoUtcTime(time));
    // The time and every caption are present even when readings is empty, so a reader finds the
    // same keys in each line.
    for (const Reading &column : Readings)
        object[column.caption] =
            readings ? reading((*readings).*column.member, column.recordDecimals) : QJsonValue();
    // Compact keeps the object on one line; the line end it leaves out is added, so that samples
    // can be read line by line.
    return document(object, QJsonDocument::Compact) + "\n";
}

std::string wordsText(const PucWasRecord &record) {
    std::string lines;
    for (int i = 0; i < PucWasWordCount; ++i)
        lines += fieldOffset(i) + " " + RecordFields[i].name + " " +
                 std::to_string(recordWord(record, i)) + "\n";
    return lines;
}

std::string wordsJson(const PucWasRecord &record, int32_t version,
                      std::optional<uint32_t> flashSerial) {
    QJsonObject object;
    object["block"] = 67;
    object["version"] = version;
    object["flash_serial"] = number(flashSerial);
    QJsonArray words;
    QJsonObject named;
    // Both forms are filled in one pass: the array keeps the record order, while the object serves
    // to look a word up by name and is sorted by key, with SpgDelta before SpgY03V.
    for (int i = 0; i < PucWasWordCount; ++i) {
        words.append(recordWord(record, i));
        named[RecordFields[i].name] = recordWord(record, i);
    }
    object["words"] = words;
    object["fields"] = named;
    return document(object, QJsonDocument::Indented);
}

std::string portsText(const std::vector<SerialPortInfo> &ports,
                      const std::vector<PortMapping> &mapping, const std::string &source) {
    using vst::escapedText;
    std::string lines;
    // The two headings are needed only to tell the mapping from the devices. With no mapping and
    // no source, the device list stands alone.
    if (!mapping.empty() || !source.empty()) {
        lines += source.empty() ? "The library's ports:\n"
                                : "The library's ports, from " + mappingSourceText(source) + ":\n";
        for (const PortMapping &entry : mapping)
            lines +=
                "    port " + std::to_string(entry.port) + ": " + escapedText(entry.device) + "\n";
        if (mapping.empty())
            lines += "    none\n";
        lines += "Serial devices:\n";
    }
    // lines may already hold the mapping, which is still worth printing when no device was found.
    if (ports.empty())
        return lines + "No serial devices found (looked in /dev/serial/by-id and for ttyS, "
                       "ttyUSB and ttyACM nodes).\n";
    for (const SerialPortInfo &port : ports) {
        lines += escapedText(port.path);
        if (!port.target.empty())
            lines += " -> " + escapedText(port.target);
        lines += "\n    " + escapedText(port.owner) + ":" + escapedText(port.group) + " " +
                 modeText(port.mode) + ", " +
                 (port.mayOpen ? "you may open it" : "you may not open it") + ", " +
                 (port.busy ? "busy: " + escapedText(*port.busy) : std::string("free")) + "\n";
        if (port.leftOut)
            lines += "    left out of discovery: " + escapedText(*port.leftOut) + "\n";
        if (port.modemManager)
            lines += "    " + escapedText(*port.modemManager) + "\n";
        // A port number is offered only when portNumber is set; the path is offered in either
        // case.
        lines += "    reached by " +
                 (port.portNumber ? "--port " + std::to_string(*port.portNumber) + " or " : "") +
                 "--device " + escapedText(port.path) + "\n";
    }
    return lines;
}

std::string portsJson(const std::vector<SerialPortInfo> &ports,
                      const std::vector<PortMapping> &mapping, const std::string &source) {
    QJsonArray list;
    for (const SerialPortInfo &port : ports) {
        // Names go in without escapedText, as the JSON writer escapes quotes and control
        // characters itself. What portsText leaves out is written as null here, so each object has
        // the same keys.
        QJsonObject object;
        object["path"] = text(port.path);
        object["target"] = port.target.empty() ? QJsonValue() : QJsonValue(text(port.target));
        object["owner"] = text(port.owner);
        object["group"] = text(port.group);
        object["mode"] = text(modeText(port.mode));
        object["may_open"] = port.mayOpen;
        object["busy"] = port.busy.has_value();
        object["busy_reason"] = port.busy ? QJsonValue(text(*port.busy)) : QJsonValue();
        object["port"] = number(port.portNumber);
        object["device_option"] = text("--device " + port.path);
        object["left_out"] = port.leftOut ? QJsonValue(text(*port.leftOut)) : QJsonValue();
        object["modem_manager"] =
            port.modemManager ? QJsonValue(text(*port.modemManager)) : QJsonValue();
        list.append(object);
    }
    QJsonArray mapped;
    for (const PortMapping &entry : mapping) {
        QJsonObject port;
        port["port"] = entry.port;
        port["device"] = text(entry.device);
        mapped.append(port);
    }
    QJsonObject object;
    object["ports"] = list;
    object["mapping"] = mapped;
    object["mapping_source"] = source.empty() ? QJsonValue() : QJsonValue(text(source));
    return document(object, QJsonDocument::Indented);
}

namespace {

std::string timeText(const QDateTime &time) {
    // The quotes make UTC literal text in the format; toUTC comes first so that the label is true.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz 'UTC'")).toStdString();
}

std::string serialText(const std::optional<uint32_t> &serial) {
    return serial ? formatFlashSerial(*serial) : std::string("no-serial");
}

std::string escaped(const QString &value) {
    return vst::escapedText(value.toStdString());
}

// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string csvField(const std::string &value) {
    // Any other value goes out bare. With a quote inside, a"b becomes "a""b".
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (const char c : value)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

template <typename T> std::string optionalText(const std::optional<T> &value) {
    // An empty column means no value, which keeps it apart from a real 0.
    return value ? std::to_string(*value) : std::string();
}

} // namespace

std::string historyText(const std::vector<JournalRecord> &records) {
    std::string lines;
    for (const JournalRecord &r : records) {
        // A record with id 0 has no number to show, so shop takes its place; historyJson writes
        // null and historyCsv leaves the column empty.
        lines += (r.id != 0 ? "#" + std::to_string(r.id) : std::string("shop")) + "  " +
                 timeText(r.time) + "  " + serialText(r.phone.serial) + "  " +
                 recordKindLabel(r.kind, r.failedStep).toStdString() + "  " +
                 (r.origin.host.isEmpty() ? std::string("?") : escaped(r.origin.host));
        if (!r.origin.program.isEmpty())
            lines +=
                " (" + escaped(r.origin.program) + " " + escaped(r.origin.programVersion) + ")";
        if (!r.source.isEmpty())
            lines += " (from " + escaped(r.source) + ")";
        // This blank and the one the loop puts before each word set the words off by two blanks,
        // like the other columns.
        lines += " ";
        for (int i = 0; i < PucWasWordCount; ++i)
            lines += " " + std::to_string(recordWord(r.block, i));
        if (!r.detail.isEmpty())
            lines += "  " + escaped(r.detail);
        lines += "\n";
    }
    return lines;
}

// serial and shop are echoed beside the records, so a reader can tell an empty list for one phone
// from a run in which the shop part was missing.
std::string historyJson(const std::vector<JournalRecord> &records, std::optional<uint32_t> serial,
                        ShopPart shop) {
    QJsonArray list;
    for (const JournalRecord &r : records) {
        QJsonObject record;
        record["id"] = r.id != 0 ? QJsonValue(static_cast<double>(r.id)) : QJsonValue();
        record["uuid"] = r.uuid.toString(QUuid::WithoutBraces);
        record["time"] = r.time.toUTC().toString(Qt::ISODateWithMs);
        record["serial"] = number(r.phone.serial);
        record["hardware_id"] = number(r.phone.hardwareId);
        record["software_version"] = number(r.phone.softwareVersion);
        record["host"] = r.origin.host;
        record["user"] = r.origin.user;
        record["program"] = r.origin.program;
        record["program_version"] = r.origin.programVersion;
        record["kind"] = recordKindText(r.kind);
        record["failed_step"] =
            r.failedStep ? QJsonValue(writeStepText(*r.failedStep)) : QJsonValue();
        QJsonArray words;
        for (int i = 0; i < PucWasWordCount; ++i)
            words.append(recordWord(r.block, i));
        record["words"] = words;
        record["detail"] = r.detail;
        record["source"] = r.source;
        list.append(record);
    }
    QJsonObject object;
    object["serial"] = number(serial);
    // Any value other than Included and Missing reads as not asked.
    object["shop"] = shop == ShopPart::Included  ? QStringLiteral("included")
                     : shop == ShopPart::Missing ? QStringLiteral("missing")
                                                 : QStringLiteral("not asked");
    object["records"] = list;
    return document(object, QJsonDocument::Indented);
}

std::string historyCsv(const std::vector<JournalRecord> &records) {
    // This local hides the helper text() for the rest of the function.
    std::string text = "id,uuid,time,serial,hardware_id,software_version,host,user,program,"
                       "program_version,kind,failed_step";
    // The word names come from RecordFields, in the order in which the loop over recordWord writes
    // the values below.
    for (const RecordField &field : RecordFields)
        text += std::string(",") + field.name;
    text += ",detail,source\n";
    for (const JournalRecord &r : records) {
        // Twelve values in the order of the twelve names in the header; a change to one needs the
        // same change to the other, or the columns shift.
        const std::vector<std::string> fields = {
            r.id != 0 ? std::to_string(r.id) : std::string(),
            r.uuid.toString(QUuid::WithoutBraces).toStdString(),
            r.time.toUTC().toString(Qt::ISODateWithMs).toStdString(),
            r.phone.serial ? formatFlashSerial(*r.phone.serial) : std::string(),
            optionalText(r.phone.hardwareId),
            optionalText(r.phone.softwareVersion),
            escaped(r.origin.host),
            escaped(r.origin.user),
            escaped(r.origin.program),
            escaped(r.origin.programVersion),
            recordKindText(r.kind).toStdString(),
            r.failedStep ? writeStepText(*r.failedStep).toStdString() : std::string()};
        std::string line;
        // Texts are escaped before they are quoted, so csvField judges the characters that are
        // really written.
        for (std::size_t i = 0; i < fields.size(); ++i)
            line += (i == 0 ? "" : ",") + csvField(fields[i]);
        // Digits only, so the words need no quoting.
        for (int i = 0; i < PucWasWordCount; ++i)
            line += "," + std::to_string(recordWord(r.block, i));
        text += line + "," + csvField(escaped(r.detail)) + "," + csvField(escaped(r.source)) + "\n";
    }
    return text;
}

} // namespace vostrel::cli

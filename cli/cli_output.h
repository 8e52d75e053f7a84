// What vostrel prints: the identity, samples, the block's words, the
// serial devices and the journal's records, as text for a person, JSON or
// CSV for a program.
#pragma once

#include "block/pucwas.h"
#include "journal/local_journal.h"
#include "journal/record.h"
#include "phone/phone_session.h"
#include "ports/port_listing.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vostrel::cli {

// The identity of a phone as its texts and, where the calls gave them, as
// numbers.
struct PhoneInfo {
    IdentityTexts texts;
    std::optional<uint32_t> flashSerial;
    std::optional<uint8_t> softwareVersion;
    std::optional<int32_t> hardwareId;
    std::optional<std::string> model;
};
PhoneInfo phoneInfo(const PhoneSession &session);

// The five lines the window shows: "FlashSerialNumber: 0x12ab34", ...
std::string infoText(const PhoneInfo &info);
// {"flash_serial": 1223476, "software_version": 49, ...}; null where a call failed.
std::string infoJson(const PhoneInfo &info);

using Clock = std::chrono::system_clock;
// "2026-12-22T10:15:02.123Z VBattMiddle 3.91 V ..." ("--" for what is not there).
std::string sampleText(Clock::time_point time, const std::optional<SensorData> &readings);
// One line of JSON; null for what is not there.
std::string sampleJson(Clock::time_point time, const std::optional<SensorData> &readings);

// "0000 SpgY03V 3012", a line a word.
std::string wordsText(const PucWasRecord &record);
std::string wordsJson(const PucWasRecord &record, int32_t version,
                      std::optional<uint32_t> flashSerial);

// source: where the library's mapping comes from ("ZDK95EG_PORTS", a
// ports.conf path, "discovery"); empty when it cannot say. Names from the
// system are printed with control bytes and bytes that are no UTF-8 escaped.
std::string portsText(const std::vector<SerialPortInfo> &ports,
                      const std::vector<PortMapping> &mapping = {}, const std::string &source = {});
std::string portsJson(const std::vector<SerialPortInfo> &ports,
                      const std::vector<PortMapping> &mapping = {}, const std::string &source = {});

// The journal's records, newest first: a line each ("#12  2026-12-22
// 10:15:02.123 UTC  0x12ab34  write verified  bench-1 (vostrel 1.1)  1 2 3
// ..."); one JSON object with them; a CSV header, then a line each (the ten
// words by name). Texts from the records (made on any bench) are printed
// with control bytes escaped.
std::string historyText(const std::vector<JournalRecord> &records);
std::string historyJson(const std::vector<JournalRecord> &records, std::optional<uint32_t> serial,
                        ShopPart shop);
std::string historyCsv(const std::vector<JournalRecord> &records);

} // namespace vostrel::cli

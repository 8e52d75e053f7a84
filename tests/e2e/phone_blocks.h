// Block 67 as the end-to-end tests give it to the emulated phone and read it
// back from the phone's store file: the blocks they use, as hex, as words.
#pragma once

#include "emulated_phone.h"

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace vostrel::e2e {

// The phone's block at the start: the words 1 to 10, version 3.
inline const std::string OldBlockHex = "0100020003000400050006000700080009000a00";
inline const std::vector<std::string> OldWords{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
// What the tests type before Write Phone, and its bytes.
inline const std::vector<std::string> NewWords{"101", "102", "103",  "104",  "105",
                                               "106", "107", "1000", "4660", "65535"};
inline const std::string NewBlockHex = "650066006700680069006a006b00e8033412ffff";
inline const std::string ErasedBlockHex(40, 'f');

inline std::string bytesFromHex(const std::string &hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A store file holding block 67 under version 3 with these bytes.
inline std::string storeText(const std::string &blockHex) {
    return "zdk-phone-emulator eelite store 1\nblock 67 version 3 data " + blockHex + "\n";
}

// The store file's block 67, when the file is exactly a well-formed store with
// that one block of 20 bytes under version 3; none otherwise.
inline std::optional<std::string> storedBlockHex(const std::string &storePath) {
    const std::string text = readWholeFile(storePath);
    static const std::regex whole("zdk-phone-emulator eelite store 1\n"
                                  "block 67 version 3 data ([0-9a-f]{40})\n");
    std::smatch m;
    if (!std::regex_match(text, m, whole))
        return std::nullopt;
    return m[1].str();
}

} // namespace vostrel::e2e

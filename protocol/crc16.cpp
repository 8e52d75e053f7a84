// Bitwise CRC-16/CCITT-FALSE: frames are a few dozen bytes, so a table buys nothing.
#include "protocol/crc16.h"

namespace zdkproto {

uint16_t crc16(const uint8_t *data, std::size_t size, uint16_t crc) {
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<uint16_t>(crc ^ (static_cast<uint16_t>(data[i]) << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                      : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

} // namespace zdkproto

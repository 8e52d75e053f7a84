// CRC-16/CCITT-FALSE, the check sum of every frame on the wire.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zdkproto {

// Polynomial 0x1021, initial value 0xFFFF, no reflection, no final XOR.
// The check value over the nine ASCII bytes "123456789" is 0x29B1.
inline constexpr uint16_t Crc16Init = 0xFFFF;

uint16_t crc16(const uint8_t *data, std::size_t size, uint16_t crc = Crc16Init);

} // namespace zdkproto

#pragma once

// Little-endian numbers in byte buffers, the byte order of every binary file
// the program reads and writes (art files, UOA files, the building buffer,
// raw pictures). The readers and Put* writers work on bytes the caller has
// already checked are there; the Append* writers grow a byte container
// (std::vector<std::uint8_t>, std::string, QByteArray: anything with
// push_back of its byte type).

#include <cstdint>

namespace bv {

template <typename Byte> std::uint16_t ReadUInt16Le(const Byte* at) {
    static_assert(sizeof(Byte) == 1);
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(at[0]) |
                                      (static_cast<std::uint8_t>(at[1]) << 8));
}

template <typename Byte> std::int16_t ReadInt16Le(const Byte* at) {
    return static_cast<std::int16_t>(ReadUInt16Le(at));
}

template <typename Byte> std::uint32_t ReadUInt32Le(const Byte* at) {
    static_assert(sizeof(Byte) == 1);
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(at[0])) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(at[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(at[2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(at[3])) << 24);
}

template <typename Byte> std::int32_t ReadInt32Le(const Byte* at) {
    return static_cast<std::int32_t>(ReadUInt32Le(at));
}

inline void PutUInt16Le(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutUInt32Le(std::uint8_t* at, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) {
        at[k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
}

inline void PutInt32Le(std::uint8_t* at, std::int32_t value) {
    PutUInt32Le(at, static_cast<std::uint32_t>(value));
}

template <typename Bytes> void AppendUInt16Le(Bytes& out, std::uint16_t value) {
    using Byte = typename Bytes::value_type;
    static_assert(sizeof(Byte) == 1);
    out.push_back(static_cast<Byte>(value & 0xFFu));
    out.push_back(static_cast<Byte>(value >> 8));
}

template <typename Bytes> void AppendUInt32Le(Bytes& out, std::uint32_t value) {
    using Byte = typename Bytes::value_type;
    static_assert(sizeof(Byte) == 1);
    for (int k = 0; k < 4; ++k) {
        out.push_back(static_cast<Byte>((value >> (8 * k)) & 0xFFu));
    }
}

template <typename Bytes> void AppendInt32Le(Bytes& out, std::int32_t value) {
    AppendUInt32Le(out, static_cast<std::uint32_t>(value));
}

} // namespace bv

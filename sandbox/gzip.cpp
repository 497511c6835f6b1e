/*
 * Wraps data in a gzip member without compressing it: a fixed header, stored blocks, then the
 * checksum and length of the input. Multi-byte numbers go through putLittleEndian(), the byte
 * order the format uses.
 */
#include "gzip.h"

#include <array>
#include <cstdint>

namespace kestrel::sandbox {
namespace {

std::uint32_t crc32(std::string_view data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char byte : data) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string gzipStored(std::string_view data) {
  constexpr std::size_t kMaxBlock = 65535;
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  std::size_t offset = 0;
  // The body runs at least once, so empty input still gets its final block; 70000 bytes make
  // blocks of 65535 and 4465.
  do {
    std::size_t size = std::min(kMaxBlock, data.size() - offset);
    bool last = offset + size == data.size();
    out += static_cast<char>(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
    putLittleEndian(out, static_cast<std::uint32_t>(size), 2);
    // A stored block repeats its length with the bits inverted, as a check for the decoder.
    putLittleEndian(out, static_cast<std::uint32_t>(~size & 0xFFFF), 2);
    out.append(data.substr(offset, size));
    offset += size;
  } while (offset < data.size());
  putLittleEndian(out, crc32(data), 4);
  // Holds the length modulo 2^32, as the format defines it.
  putLittleEndian(out, static_cast<std::uint32_t>(data.size()), 4);
  return out;
}

}  // namespace kestrel::sandbox

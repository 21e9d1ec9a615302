#pragma once

// A grey progressive JPEG (ITU T.81 annex G) made for tests: one DC scan, then as many AC
// scans as asked, each ending every block at once with end-of-band runs, the least data a
// scan can have; the decoder still passes over the whole picture for each.

#include <cstdint>
#include <vector>

namespace tovra::shell::testing {

class BitWriter {
 public:
  void put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      byte_ = static_cast<std::uint8_t>((static_cast<std::uint32_t>(byte_) << 1U) |
                                        ((value >> i) & 1U));
      if (++filled_ == 8) flush();
    }
  }
  // Pads the last byte with ones (T.81 F.1.2.3) and hands the data over.
  std::vector<std::uint8_t> take() {
    while (filled_ != 0) put(1, 1);
    return std::move(out_);
  }

 private:
  void flush() {
    out_.push_back(byte_);
    if (byte_ == 0xff) out_.push_back(0x00);  // a data byte 0xff is stuffed
    byte_ = 0;
    filled_ = 0;
  }
  std::vector<std::uint8_t> out_;
  std::uint8_t byte_ = 0;
  int filled_ = 0;
};

inline void segment(std::vector<std::uint8_t>& out, std::uint8_t marker,
                    const std::vector<std::uint8_t>& body) {
  const std::size_t length = body.size() + 2;
  out.insert(out.end(), {0xff, marker, static_cast<std::uint8_t>(length >> 8),
                         static_cast<std::uint8_t>(length & 0xff)});
  out.insert(out.end(), body.begin(), body.end());
}

// side: a multiple of 8, at most 32768.
inline std::vector<std::uint8_t> progressive_jpeg(std::uint16_t side, int ac_scans) {
  std::vector<std::uint8_t> out = {0xff, 0xd8};
  std::vector<std::uint8_t> table = {0};
  table.insert(table.end(), 64, 1);
  segment(out, 0xdb, table);
  const auto hi = static_cast<std::uint8_t>(side >> 8);
  const auto lo = static_cast<std::uint8_t>(side & 0xff);
  segment(out, 0xc2, {8, hi, lo, hi, lo, 1, 1, 0x11, 0});
  // DC: one code, "0", for a difference of nothing. AC: EOB0…EOB14 (runs of 2^n to
  // 2^(n+1) - 1 blocks), four bits each, the code being n.
  std::vector<std::uint8_t> dc = {0x00, 1};
  dc.insert(dc.end(), 15, 0);
  dc.push_back(0);
  segment(out, 0xc4, dc);
  std::vector<std::uint8_t> ac = {0x10, 0, 0, 0, 15};
  ac.insert(ac.end(), 12, 0);
  for (std::uint8_t n = 0; n < 15; ++n) ac.push_back(static_cast<std::uint8_t>(n << 4));
  segment(out, 0xc4, ac);

  const std::uint32_t blocks = std::uint32_t{side / 8U} * (side / 8U);
  segment(out, 0xda, {1, 1, 0x00, 0, 0, 0x00});
  BitWriter dc_data;
  for (std::uint32_t i = 0; i < blocks; ++i) dc_data.put(0, 1);
  const auto dc_bytes = dc_data.take();
  out.insert(out.end(), dc_bytes.begin(), dc_bytes.end());
  for (int scan = 0; scan < ac_scans; ++scan) {
    segment(out, 0xda, {1, 1, 0x00, 1, 63, 0x00});
    BitWriter data;
    for (std::uint32_t left = blocks; left > 0;) {
      const std::uint32_t run = left < 32767 ? left : 32767;
      int n = 0;
      while ((run >> (n + 1)) != 0) ++n;
      data.put(static_cast<std::uint32_t>(n), 4);
      data.put(run - (1U << n), n);
      left -= run;
    }
    const auto bytes = data.take();
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  out.insert(out.end(), {0xff, 0xd9});
  return out;
}

}  // namespace tovra::shell::testing

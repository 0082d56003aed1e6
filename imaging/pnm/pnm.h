// Netpbm: PBM (P1, P4), PGM (P2, P5), PPM (P3, P6), plain and raw, 8 and
// 16 bits per sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Decode the whole file into a planar RGB buffer. 1 on success; -1 when the
// data lacks the format's magic or its header or samples are malformed (a
// width or height of 0 included); -13 when the header promises an image too
// large to allocate. On failure `why`, when given, says what is wrong.
int32_t pnm_read_pbm(const uint8_t* data, int32_t length, std::vector<uint8_t>& slot, int32_t* width,
                     int32_t* height, std::string* why = nullptr);
int32_t pnm_read_pgm(const uint8_t* data, int32_t length, std::vector<uint8_t>& slot, int32_t* width,
                     int32_t* height, std::string* why = nullptr);
int32_t pnm_read_ppm(const uint8_t* data, int32_t length, std::vector<uint8_t>& slot, int32_t* width,
                     int32_t* height, std::string* why = nullptr);

// The size the header declares, without decoding (false without the magic).
bool pnm_peek_size(const uint8_t* data, int32_t length, int64_t* width, int64_t* height);

// The complete file from a planar RGB buffer.
std::vector<uint8_t> pnm_write_pbm(const uint8_t* planar, int32_t width, int32_t height);
std::vector<uint8_t> pnm_write_pgm(const uint8_t* planar, int32_t width, int32_t height);
std::vector<uint8_t> pnm_write_ppm(const uint8_t* planar, int32_t width, int32_t height);

// The same for grey data, one byte per pixel: a PGM file's samples (the
// values pnm_read_pgm puts in each plane) and a PGM file written from them
// (byte for byte what pnm_write_pgm writes for three equal planes).
int32_t pnm_read_pgm_grey(const uint8_t* data, int32_t length, std::vector<uint8_t>& grey, int32_t* width,
                          int32_t* height, std::string* why = nullptr);
std::vector<uint8_t> pnm_write_pgm_grey(const uint8_t* grey, int32_t width, int32_t height);

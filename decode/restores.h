// The inverses of the gradient and median passes: residuals back into samples, in place.
// `stride` is one line, or two under field processing. Every pass touches only
// [buffer, end), whatever the length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vintrels {

using RestoreKernel = void (*)(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride);

// buffer[i] += buffer[i - stride]; the first stride bytes stay as they are.
void RestoreGradient(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride);

// YUY2 order only (every decoded frame is YUY2).
void RestoreMedian(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride);

// Restores bytes [from, to) of the median frame [buffer, end), whose bytes before `from` are
// restored already, from residuals[0, to - from) (which may be those bytes themselves): a
// frame restored part after part in order is the frame RestoreMedian restores.
using RestorePartKernel = void (*)(std::uint8_t* buffer, std::uint8_t* end, std::size_t from,
                                   std::size_t to, std::size_t stride,
                                   const std::uint8_t* residuals);

void RestoreMedianPart(std::uint8_t* buffer, std::uint8_t* end, std::size_t from, std::size_t to,
                       std::size_t stride, const std::uint8_t* residuals);

// The gradient restore of stream lines [from, to) of `frame` (the stream's bottom-up B G R (A)
// residual lines, `lines` of `lineBytes`, only read) into `picture`, the picture's top-down
// lines in R G B (A) order, each line from the picture's line strideLines below it, written
// before (the lines before `from`). strideLines 0 restores nothing: the frame turned over.
// What RestoreGradient and turning the frame over give, in one pass that writes each byte
// once.
using RestoreTopDownKernel = void (*)(const std::uint8_t* frame, std::uint8_t* picture,
                                      std::size_t lineBytes, std::size_t lines,
                                      std::size_t strideLines, std::size_t from, std::size_t to);

void RestoreGradientTopDownRgb24(const std::uint8_t* frame, std::uint8_t* picture, std::size_t lineBytes,
                                 std::size_t lines, std::size_t strideLines, std::size_t from,
                                 std::size_t to);
void RestoreGradientTopDownRgba(const std::uint8_t* frame, std::uint8_t* picture, std::size_t lineBytes,
                                std::size_t lines, std::size_t strideLines, std::size_t from,
                                std::size_t to);
// The same for a 24-bit stream decoded into 4-byte pixels, into the opaque RGBA that the
// library delivers for a stream without alpha: every fourth byte 255, whatever the frame's.
void RestoreGradientTopDownOpaqueRgba(const std::uint8_t* frame, std::uint8_t* picture,
                                      std::size_t lineBytes, std::size_t lines,
                                      std::size_t strideLines, std::size_t from, std::size_t to);

// The gradient restore of a stream frame that lies turned over in `picture` already (its
// top-down lines, the stream's last line first, as the left restore writes them), in place:
// stream lines [from, to) (picture lines lines - 1 - j) get the line strideLines below them
// added, which is final (the lines before `from`), over bytes [x0, x1) of each line: threads
// take bands of columns side by side, one thread can follow the decoding line by line. The
// same frame as RestoreGradient before the turn-over, with no second buffer to read.
using RestoreInPictureKernel = void (*)(std::uint8_t* picture, std::size_t lineBytes,
                                        std::size_t lines, std::size_t strideLines,
                                        std::size_t from, std::size_t to, std::size_t x0,
                                        std::size_t x1);

void RestoreGradientTopDownInPlace(std::uint8_t* picture, std::size_t lineBytes, std::size_t lines,
                                   std::size_t strideLines, std::size_t from, std::size_t to,
                                   std::size_t x0, std::size_t x1);
// The same in opaque RGBA (4-byte pixels from the line start): every fourth byte of the band
// comes out 255 in those lines.
void RestoreGradientTopDownOpaqueInPlace(std::uint8_t* picture, std::size_t lineBytes,
                                         std::size_t lines, std::size_t strideLines,
                                         std::size_t from, std::size_t to, std::size_t x0,
                                         std::size_t x1);

}  // namespace vintrels

/*
 * Turns prediction residuals back into samples by adding each one, modulo 256, to a prediction
 * made from bytes already restored. The gradient restores predict from the byte one stride
 * earlier, the median restores from the left neighbour in the head and from MedianPrediction after
 * it. Some work in the stream's own layout, the others in a picture whose lines run in the
 * opposite order. They keep no state between calls, so a frame done in parts needs the bytes a
 * part predicts from to be final before it starts.
 */
#include "decode/restores.h"

#include "format/prediction.h"

namespace vintrels {

void RestoreGradient(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride) {
  const std::size_t n = SpanLength(buffer, end);
  if (stride == 0) return;
  // Ascending order matters, as each sum feeds the one a stride later: with stride 4, residuals
  // 10, 5, 3 at bytes 0, 4, 8 become 10, 15, 18. The first stride bytes are left as they are.
  for (std::size_t i = stride; i < n; ++i) {
    buffer[i] = static_cast<std::uint8_t>(buffer[i] + buffer[i - stride]);
  }
}

void RestoreMedian(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride) {
  const std::size_t n = SpanLength(buffer, end);
  // With stride 0 the head covers the whole buffer, so the loop that reads the line above never
  // runs.
  const std::size_t headEnd = stride == 0 ? n : MedianHeadEnd(n, stride);
  for (std::size_t i = 4; i < headEnd; ++i) {
    buffer[i] = static_cast<std::uint8_t>(buffer[i] + buffer[i - ChannelDistance<0>(i)]);
  }
  // Serial by nature: each prediction reads the byte restored just before it.
  for (std::size_t i = headEnd; i < n; ++i) {
    const std::size_t d = ChannelDistance<0>(i);
    const std::uint8_t p =
        MedianPrediction(buffer[i - d], buffer[i - stride], buffer[i - stride - d]);
    buffer[i] = static_cast<std::uint8_t>(buffer[i] + p);
  }
}

// Restores bytes [from, to) out of a separate residual array whose first entry belongs to byte
// `from`. The predictions read the buffer behind `from`, so parts must be done in ascending order.
void RestoreMedianPart(std::uint8_t* buffer, std::uint8_t* end, std::size_t from, std::size_t to,
                       std::size_t stride, const std::uint8_t* residuals) {
  const std::size_t n = SpanLength(buffer, end);
  if (to > n) to = n;
  if (from < 4) {
    // The first group is raw.
    if (to <= 4) return;
    // Keeps residuals[0] paired with byte `from`: a part starting at byte 1 skips three residuals
    // and goes on at byte 4. Bytes 0 to 3 are not written here, yet later predictions build on
    // them, so the buffer must already hold them.
    residuals += 4 - from;
    from = 4;
  }
  if (from >= to) return;
  // Measured on the whole buffer, not on the part, so a part may lie before, across or past the
  // end of the head.
  const std::size_t headEnd = stride == 0 ? n : MedianHeadEnd(n, stride);
  std::size_t i = from;
  for (; i < to && i < headEnd; ++i) {
    buffer[i] = static_cast<std::uint8_t>(residuals[i - from] + buffer[i - ChannelDistance<0>(i)]);
  }
  for (; i < to; ++i) {
    const std::size_t d = ChannelDistance<0>(i);
    const std::uint8_t p =
        MedianPrediction(buffer[i - d], buffer[i - stride], buffer[i - stride - d]);
    buffer[i] = static_cast<std::uint8_t>(residuals[i - from] + p);
  }
}

namespace {

// Works in place on columns [x0, x1). A byte depends only on its own column, so disjoint bands can
// run at the same time, but within a band the stream lines must go in ascending order.
template <bool kOpaque>
void RestoreGradientInPicture(std::uint8_t* picture, std::size_t lineBytes, std::size_t lines,
                              std::size_t strideLines, std::size_t from, std::size_t to,
                              std::size_t x0, std::size_t x1) {
  if (x1 > lineBytes) x1 = lineBytes;
  if (to > lines) to = lines;
  if (x0 >= x1) return;
  // Stream line j is picture line lines - 1 - j; the stream line before is the picture line below.
  for (std::size_t j = from; j < to; ++j) {
    std::uint8_t* line = picture + (lines - 1 - j) * lineBytes;
    const bool restore = strideLines != 0 && j >= strideLines;
    // The first strideLines stream lines have no predictor and are already final, but an opaque
    // picture still needs its alpha set there.
    if (!restore && !kOpaque) continue;
    const std::uint8_t* below = restore ? line + strideLines * lineBytes : line;
    for (std::size_t x = x0; x < x1; ++x) {
      // Counted from the start of the line, so a band may begin in the middle of a pixel.
      if (kOpaque && x % 4 == 3) {
        line[x] = 255;
      } else if (restore) {
        line[x] = static_cast<std::uint8_t>(line[x] + below[x]);
      }
    }
  }
}

// Reads residuals from `frame` and leaves it unchanged; the predictors come from `picture`, so the
// strideLines stream lines before `from` must already be restored there.
template <std::size_t kPixelBytes, bool kOpaque = false>
void RestoreGradientTopDown(const std::uint8_t* frame, std::uint8_t* picture, std::size_t lineBytes,
                            std::size_t lines, std::size_t strideLines, std::size_t from,
                            std::size_t to) {
  if (to > lines) to = lines;
  for (std::size_t j = from; j < to; ++j) {
    const std::uint8_t* line = frame + j * lineBytes;
    std::uint8_t* out = picture + (lines - 1 - j) * lineBytes;
    // The stream line strideLines before this one is the picture's line strideLines below.
    const bool restore = strideLines != 0 && j >= strideLines;
    const std::uint8_t* below = restore ? out + strideLines * lineBytes : nullptr;
    // Takes whole pixels only: with 10-byte lines of 3-byte pixels, byte 9 is not written.
    for (std::size_t x = 0; x + kPixelBytes <= lineBytes; x += kPixelBytes) {
      for (std::size_t c = 0; c < kPixelBytes; ++c) {
        // B G R (A) in, R G B (A) out: bytes 0 and 2 change places.
        const std::uint8_t residual = line[x + (c == 0 ? 2 : c == 2 ? 0 : c)];
        // The predictor is already in picture order, so it is indexed by x + c without the swap.
        out[x + c] = kOpaque && c == 3
                         ? std::uint8_t{255}
                         : static_cast<std::uint8_t>(residual + (restore ? below[x + c] : 0));
      }
    }
  }
}

}  // namespace

void RestoreGradientTopDownRgb24(const std::uint8_t* frame, std::uint8_t* picture, std::size_t lineBytes,
                                 std::size_t lines, std::size_t strideLines, std::size_t from,
                                 std::size_t to) {
  RestoreGradientTopDown<3>(frame, picture, lineBytes, lines, strideLines, from, to);
}

void RestoreGradientTopDownRgba(const std::uint8_t* frame, std::uint8_t* picture, std::size_t lineBytes,
                                std::size_t lines, std::size_t strideLines, std::size_t from,
                                std::size_t to) {
  RestoreGradientTopDown<4>(frame, picture, lineBytes, lines, strideLines, from, to);
}

// The frame's fourth byte of each pixel is ignored and 255 written instead.
void RestoreGradientTopDownOpaqueRgba(const std::uint8_t* frame, std::uint8_t* picture,
                                      std::size_t lineBytes, std::size_t lines,
                                      std::size_t strideLines, std::size_t from, std::size_t to) {
  RestoreGradientTopDown<4, true>(frame, picture, lineBytes, lines, strideLines, from, to);
}

// The picture must already hold the residuals in its own line and byte order, since nothing is
// moved here.
void RestoreGradientTopDownInPlace(std::uint8_t* picture, std::size_t lineBytes, std::size_t lines,
                                   std::size_t strideLines, std::size_t from, std::size_t to,
                                   std::size_t x0, std::size_t x1) {
  RestoreGradientInPicture<false>(picture, lineBytes, lines, strideLines, from, to, x0, x1);
}

void RestoreGradientTopDownOpaqueInPlace(std::uint8_t* picture, std::size_t lineBytes,
                                         std::size_t lines, std::size_t strideLines,
                                         std::size_t from, std::size_t to, std::size_t x0,
                                         std::size_t x1) {
  RestoreGradientInPicture<true>(picture, lineBytes, lines, strideLines, from, to, x0, x1);
}

}  // namespace vintrels

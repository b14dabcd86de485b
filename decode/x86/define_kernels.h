// Defines the decoders of one x86 kernel set from the shared bodies; included once by each
// decode/x86/kernels_*.cpp inside its namespace, after it has defined its passes.
// (No include guard: each instruction set's file includes it once.)

bool DecodeYuy2(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                std::uint8_t* o, std::uint8_t* oe) {
  return x86::DecodeYuvFast<false>(t, d, de, o, oe);
}
// The whole frame is decoded to residuals first, then summed in place by a second pass.
bool DecodeYuy2Left(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                    std::uint8_t* o, std::uint8_t* oe) {
  return x86::DecodeYuvFast<true>(t, d, de, o, oe);
}
bool DecodeRgb24(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                 std::uint8_t* o, std::uint8_t* oe) {
  return x86::DecodeRgbFast<false, 3, false>(t, d, de, o, oe);
}
bool DecodeRgb24Decorr(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                       std::uint8_t* o, std::uint8_t* oe) {
  return x86::DecodeRgbFast<false, 3, true>(t, d, de, o, oe);
}
// Three symbols are read per pixel but four bytes written, the fourth being 0.
bool DecodeRgb32(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                 std::uint8_t* o, std::uint8_t* oe) {
  return x86::DecodeRgbFast<false, 4, false>(t, d, de, o, oe);
}
bool DecodeRgb32Decorr(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                       std::uint8_t* o, std::uint8_t* oe) {
  return x86::DecodeRgbFast<false, 4, true>(t, d, de, o, oe);
}
bool DecodeRgba(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                std::uint8_t* o, std::uint8_t* oe) {
  return x86::DecodeRgbFast<true, 4, false>(t, d, de, o, oe);
}
bool DecodeRgbaDecorr(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                      std::uint8_t* o, std::uint8_t* oe) {
  return x86::DecodeRgbFast<true, 4, true>(t, d, de, o, oe);
}
void RestoreMedian(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride) {
  x86::RestoreMedianGroups(buffer, end, stride);
}
// Restores the median while decoding, both in the output buffer, with the restore following behind
// the decoder.
bool DecodeYuy2Median(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                      std::uint8_t* o, std::uint8_t* oe, std::size_t stride) {
  const std::size_t n = oe > o ? static_cast<std::size_t>(oe - o) : 0;
  const std::size_t groups = n / 4;
  const std::size_t bytes = de > d ? static_cast<std::size_t>(de - d) : 0;
  // When the interleaved restore cannot be used, decoding runs to its end before the median pass
  // starts.
  if (groups == 0 || bytes < 4 || !x86::MedianRestorer::Usable(n, stride)) {
    const bool inside = x86::DecodeYuvFast<false>(t, d, de, o, oe);
    x86::RestoreMedianGroups(o, oe, stride);
    return inside;
  }
  // The first group is stored raw, which is why the reader starts at bit 32 and the symbols go to
  // o + 4.
  std::memcpy(o, d, 4);
  x86::StreamReader in(d, bytes);
  x86::MedianRestorer restorer(o, n, stride);
  // One symbol per byte after the raw group: 16 bytes make 4 groups and 12 symbols. Progress is
  // counted from o + 4, hence the 4 added for Step.
  const std::size_t symbols = 4 * (groups - 1);
  // The restore's chain and the decoder's are independent: stepping them in turn lets the
  // processor run both at once.
  x86::DecodeSymbols<FAST_CYCLE_YUY2>(in, t, o + 4, symbols, symbols,
                                      [&](std::size_t decoded) { restorer.Step(4 + decoded); });
  // DecodeSymbols reports no progress for the last symbols, which it decodes one by one, so the
  // restorer must complete the remainder here.
  restorer.Finish();
  // Only whole words count: with 10 bytes of data, codes ending beyond bit 64 give false, though
  // the frame has been filled.
  return in.EndsInside();
}
// Each lookup stores four bytes however many symbols it holds, so bytes past the returned count,
// but below capacity, may be overwritten.
SymbolRun DecodeRun(const DecodeTableSet& t, FastCycle cycle, const std::uint8_t* d,
                    const std::uint8_t* de, StreamPlace from, std::uint64_t stopBit,
                    std::uint8_t* o, std::size_t capacity) {
  return x86::DecodeRun(t, cycle, d, de, from, stopBit, o, capacity);
}
// On 64-bit hosts up to four runs step in one loop. Once one cannot go on it is finished, while
// the others may come back short of their stop bit, even with no symbols, to be continued from
// result.end.
void DecodeRuns(const DecodeTableSet& t, FastCycle cycle, const std::uint8_t* d,
                const std::uint8_t* de, SymbolRunRequest* runs, std::size_t count) {
  x86::DecodeRuns(t, cycle, d, de, runs, count);
}
// The x86:: qualifier matters: the unqualified name would find this function itself and recurse
// without end.
void RestoreLeftRun(LeftRestore kind, const std::uint8_t* symbols, std::size_t units,
                    std::uint8_t* out, std::uint8_t (&last)[4]) {
  x86::RestoreLeftRun(kind, symbols, units, out, last);
}
void RestoreMedianPart(std::uint8_t* buffer, std::uint8_t* end, std::size_t from, std::size_t to,
                       std::size_t stride, const std::uint8_t* residuals) {
  x86::RestoreMedianGroupsPart(buffer, end, from, to, stride, residuals);
}

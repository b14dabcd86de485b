// Defines the decoders of one x86 kernel set from the shared bodies; included once by each
// decode/x86/kernels_*.cpp inside its namespace, after it has defined its passes.
// (No include guard: each instruction set's file includes it once.)

void DecodeYuy2(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                std::uint8_t* o, std::uint8_t* oe) {
  x86::DecodeYuvFast<false>(t, d, de, o, oe);
}
void DecodeYuy2Left(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                    std::uint8_t* o, std::uint8_t* oe) {
  x86::DecodeYuvFast<true>(t, d, de, o, oe);
}
void DecodeRgb24(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                 std::uint8_t* o, std::uint8_t* oe) {
  x86::DecodeRgbFast<false, 3, false>(t, d, de, o, oe);
}
void DecodeRgb24Decorr(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                       std::uint8_t* o, std::uint8_t* oe) {
  x86::DecodeRgbFast<false, 3, true>(t, d, de, o, oe);
}
void DecodeRgb32(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                 std::uint8_t* o, std::uint8_t* oe) {
  x86::DecodeRgbFast<false, 4, false>(t, d, de, o, oe);
}
void DecodeRgb32Decorr(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                       std::uint8_t* o, std::uint8_t* oe) {
  x86::DecodeRgbFast<false, 4, true>(t, d, de, o, oe);
}
void DecodeRgba(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                std::uint8_t* o, std::uint8_t* oe) {
  x86::DecodeRgbFast<true, 4, false>(t, d, de, o, oe);
}
void DecodeRgbaDecorr(const DecodeTableSet& t, const std::uint8_t* d, const std::uint8_t* de,
                      std::uint8_t* o, std::uint8_t* oe) {
  x86::DecodeRgbFast<true, 4, true>(t, d, de, o, oe);
}
void RestoreMedian(std::uint8_t* buffer, std::uint8_t* end, std::size_t stride) {
  x86::RestoreMedianGroups(buffer, end, stride);
}

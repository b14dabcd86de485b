// The tooltip texts of the configuration dialog, word for word: what the string table of
// the DLL must hold (\n a line break, \t a tab).
#pragma once

namespace wine_tests {

// Holds the eight reference strings as one fixed array, so a test can walk it by index and compare
// each entry with the text it obtained. The numbers in the margin start at 1 while the array
// starts at 0, so the text marked 3 is kTooltipTexts[2]. Compare contents, not pointers, because
// the entries are only addresses of literals. Misspellings such as "similiar" and "perfomance",
// double spaces and the line holding a single space are part of the expected text, so tidying them
// changes what is expected. A ninth string would not compile, while removing one without shrinking
// the bound leaves a null last entry.
inline const char* const kTooltipTexts[8] = {
    /* 1 */ "- Predict left is the fastest method but results in big files.\n- Predict gradient is a bit slower, but creates smaller files.\n- Predict median compresses best at the cost of being very slow.\n\nNote: Predict median is _really_ slow on decompression.\n  If you are going to do multi-pass encodes and have lots of hdd space,\n  use predict gradient or left. Both have a similiar decompression speed.",
    /* 2 */ "'Convert to YUY2' compresses much better than any other RGB option.\nHowever, this conversion is slightly lossy - the original RGB data cannot be recovered exactly (not that it usually matters).\nAll other compression methods are lossless.",
    /* 3 */ "Video with more than <threshold> lines will be processed interlaced by Vintrel. The default value (used in older versions) is 288.\n \nWarning: Decompressing a interlaced video with a higher current\n\t  threshold (so that vintrel will not use field processing) will fail!\n\t  The setting is stored in the ini-file, not in the video!",
    /* 4 */ "If Vintrel doesn't seem to work in a specific application, enabling this option will often help.\n\nIt forces Vintrel to accept only RGB as output format. This might result in slower perfomance if the source is compressed YUY2, though.\n\nPlease inform me of all such problems, even if this option seems to fix them.",
    /* 5 */ "Vintrel can compress RGBA (RGB with alpha) images along with RGB and YUY2.\n\nThe problem is that the format that applications like Adobe After Effects use for RGBA happens to be exactly the same as ordinary 32-bit RGB.\nIf RGBA compression is enabled by default, an innocent application might pass 32-bit RGB to Vintrel, in which case Vintrel would waste a bunch of space compressing the unused alpha channel.\n\nMost people don't need RGBA compression, so this is an option.",
    /* 6 */ "Some capture drivers are broken and get the field order backwards.\nIf you're stuck with one of these, you can compensate by checking this option.",
    /* 7 */ "If checked, Vintrel will open a console window whenever it's used and display various diagnostic messages. This makes it easier for me to troubleshoot problems via email.",
    /* 8 */ "If you experience strange crashes when capturing\n(e.g. with avi_io or Virtualdub), enabling this option might help.\nIf enabled, the size of Vintrel's output buffer is increased to the theoretical maximum size of uncompressable data.\n\nThis 'worst-case' scenario includes 43bpp for YUY2 and 51bpp for RGB data. The old value was 24bpp/40bpp for YUY2/RGB.\n\nI don't know if using a bigger buffer impacts performance or not. If you don't have frames consisting of random/white noise in your video, disabling this option is a good idea.",
};

}  // namespace wine_tests

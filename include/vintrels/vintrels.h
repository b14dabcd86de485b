/* The Vintrels lossless video codec as a C library.
 *
 * An encoder codes frames of one size and layout into a stream; its header bytes (the format
 * block a file stores beside the frames, a BITMAPINFOHEADER with the code tables behind it)
 * are what a decoder is created from. Every frame is coded on its own: any frame of a stream
 * can be decoded with the header alone.
 *
 * Conventions of every call:
 * - The result is VINTRELS_OK (0) or a negative VINTRELS_ERROR_* code; vintrels_error_text
 *   names it. A call that fails leaves its out-parameters and the handle as they were, unless
 *   its description says otherwise, and never writes outside the buffers it is given.
 * - Every buffer comes with its length in bytes; nothing is read or written beyond it.
 * - Handles are opaque. The caller owns every buffer it passes; the library keeps no pointer
 *   to one after the call returns. The library owns what a create allocates, until destroy.
 * - There is no global state but the diagnostic switch (vintrels_set_log) and the kernels'
 *   limit (vintrels_limit_kernels). Separate handles
 *   may be used on separate threads at the same time; one handle must not be used by two
 *   threads at once.
 * - Memory is allocated by the create calls (and by vintrels_stream_info_get, for a copy of
 *   the header it frees before it returns, and by a table fit); coding, decoding and counting
 *   a frame allocate nothing.
 * - Nothing reads or writes the codec's settings file: a handle codes with the options it was
 *   created with.
 *
 * Layouts (VINTRELS_LAYOUT_*), as a frame of width W and height H lies in memory:
 * - YUY2, UYVY: 4:2:2, 2 bytes a pixel (Y0 U Y1 V, or U Y0 V Y1), top line first, 2*W bytes a
 *   line; W must be even.
 * - BGR24: a Windows bitmap: bottom line first, pixels B G R, each line padded with zeros to a
 *   multiple of 4 bytes.
 * - BGRA: a Windows bitmap: bottom line first, pixels B G R A, 4*W bytes a line.
 * - RGB24, RGBA: top line first, pixels R G B (A), packed: 3*W or 4*W bytes a line, as in PNG
 *   pictures and raw files.
 * - I420, YV12, NV12 (since 1.3): 4:2:0, top line first: the W*H luma bytes, then the chroma
 *   of (H+1)/2 lines of W/2 samples: the U plane and the V plane (I420), the V plane and the U
 *   plane (YV12), or one plane of U V pairs, W bytes a line (NV12); W must be even. They are
 *   coded as a 4:2:2 stream (VINTRELS_STREAM_YUY2), each chroma line on the two lines it
 *   belongs to: lines 2c and 2c+1, or, when the frame is coded as two fields (taller than the
 *   field threshold) and H is a multiple of 4, lines 4k+f and 4k+2+f for chroma line 2k+f. Out
 *   of any 4:2:2 stream each chroma sample is the rounded average of those two lines: exact
 *   for a stream coded from 4:2:0, a downsampling of 4:2:2.
 * vintrels_frame_size gives the byte count of a frame in each.
 */
#ifndef VINTRELS_VINTRELS_H
#define VINTRELS_VINTRELS_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VINTRELS_API
#elif defined(VINTRELS_BUILDING_LIBRARY) && defined(__GNUC__)
#define VINTRELS_API __attribute__((visibility("default")))
#else
#define VINTRELS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this header. The major version is the library's ABI version (the N of
 * libvintrels.so.N): it changes only when a call or a record changes incompatibly. */
#define VINTRELS_VERSION_MAJOR 1
#define VINTRELS_VERSION_MINOR 3
#define VINTRELS_VERSION_PATCH 0
#define VINTRELS_VERSION_NUMBER                                          \
  ((VINTRELS_VERSION_MAJOR * 10000) + (VINTRELS_VERSION_MINOR * 100) + \
   VINTRELS_VERSION_PATCH)

/* Results. */
#define VINTRELS_OK 0
#define VINTRELS_ERROR_NULL_POINTER (-1)     /* a pointer the call needs is null */
#define VINTRELS_ERROR_INVALID_ARGUMENT (-2) /* a layout, method or option value out of range */
#define VINTRELS_ERROR_FRAME_SIZE (-3)       /* a width or height this codec cannot code */
#define VINTRELS_ERROR_UNSUPPORTED (-4)      /* a valid choice the codec does not do here */
#define VINTRELS_ERROR_BAD_HEADER (-5)       /* header bytes cut short, damaged, or foreign */
#define VINTRELS_ERROR_INPUT_TOO_SHORT (-6)  /* fewer input bytes than a frame holds */
#define VINTRELS_ERROR_BUFFER_TOO_SMALL (-7) /* the output does not fit the caller's buffer */
#define VINTRELS_ERROR_OUT_OF_MEMORY (-8)
#define VINTRELS_ERROR_INTERNAL (-9)         /* the codec refused what the library checked */

/* Frame layouts; see the top of this file. */
#define VINTRELS_LAYOUT_YUY2 1
#define VINTRELS_LAYOUT_UYVY 2
#define VINTRELS_LAYOUT_BGR24 3
#define VINTRELS_LAYOUT_BGRA 4
#define VINTRELS_LAYOUT_RGB24 5
#define VINTRELS_LAYOUT_RGBA 6
#define VINTRELS_LAYOUT_I420 7 /* since 1.3 */
#define VINTRELS_LAYOUT_YV12 8 /* since 1.3 */
#define VINTRELS_LAYOUT_NV12 9 /* since 1.3 */

/* Prediction methods: the codes a stream header carries. YUV streams take LEFT, GRADIENT
 * and MEDIAN; RGB and RGBA streams take LEFT, LEFT_DECORR and GRADIENT_DECORR (the _DECORR
 * methods code red and blue as differences to green). */
#define VINTRELS_METHOD_DEFAULT (-100) /* MEDIAN for YUV streams, GRADIENT_DECORR for RGB */
#define VINTRELS_METHOD_LEFT 0
#define VINTRELS_METHOD_GRADIENT 1
#define VINTRELS_METHOD_MEDIAN 2
#define VINTRELS_METHOD_LEFT_DECORR 64
#define VINTRELS_METHOD_GRADIENT_DECORR 65

/* Code tables. An encoder proposes the built-in tables of its method, or the trained ones
 * (fixed tables fitted once to a broad mix of content); vintrels_stream_info tells which a
 * stream carries, OWN for any other (such as those of a vintrels_table_fitter). */
#define VINTRELS_TABLES_BUILTIN 0
#define VINTRELS_TABLES_TRAINED 1
#define VINTRELS_TABLES_OWN 2    /* vintrels_stream_info only */
#define VINTRELS_TABLES_LEGACY 3 /* vintrels_stream_info only: the oldest headers, no tables */

/* What a stream holds (vintrels_stream_info). */
#define VINTRELS_STREAM_YUY2 1      /* coded 4:2:2 */
#define VINTRELS_STREAM_RGB 2       /* coded 24-bit RGB */
#define VINTRELS_STREAM_RGBA 3      /* coded 32-bit RGB with alpha */
#define VINTRELS_STREAM_RAW_YUY2 4  /* uncoded 4:2:2 frames; a decoder converts them to RGB */
#define VINTRELS_STREAM_RAW_UYVY 5

/* The default field threshold: frames taller than this many lines are predicted as two
 * interleaved fields. The stream does not record it; a decoder must use the encoder's. */
#define VINTRELS_DEFAULT_FIELD_THRESHOLD 288

/* The library's version (1.1 added the trained tables, the table fitter, the threads of a
 * frame, vintrels_set_log, vintrels_limit_kernels and vintrels_decoder_missing_pixels; 1.2
 * vintrels_encoder_propose_header; 1.3 the 4:2:0 layouts): VINTRELS_VERSION_NUMBER of the
 * header it was built with, and the same as text ("1.3.0").
 * The text is static; never free it. */
VINTRELS_API int vintrels_version(void);
VINTRELS_API const char* vintrels_version_string(void);

/* A short English text for a result code, "unknown error" for a code that is none. The text
 * is static; never free it. */
VINTRELS_API const char* vintrels_error_text(int error);

/* The bytes of one frame of `layout`, width by height, in *size.
 * Errors: NULL_POINTER (size), INVALID_ARGUMENT (layout), FRAME_SIZE (width or height not
 * positive, an odd width for YUY2 and UYVY, or a frame too large for the codec). */
VINTRELS_API int vintrels_frame_size(int layout, int32_t width, int32_t height, size_t* size);

/* ---- Encoding ---- */

typedef struct vintrels_encoder vintrels_encoder;

typedef struct vintrels_encoder_options {
  /* sizeof(vintrels_encoder_options), as the caller was compiled: fields added in later
   * versions are appended, and a caller's smaller record gets their defaults. */
  size_t struct_size;
  /* VINTRELS_METHOD_*; the default picks the usual method of the stream. */
  int method;
  /* Nonzero for BGR24 and RGB24 input: convert each frame to YUY2 and code a YUY2 stream.
   * Lossy (the only lossy path); `method` is then a YUV method. */
  int to_yuy2;
  /* Frames taller than this are coded as two fields; any value, default
   * VINTRELS_DEFAULT_FIELD_THRESHOLD. Decoders must be given the same value. */
  int32_t field_threshold;
  /* VINTRELS_TABLES_BUILTIN or VINTRELS_TABLES_TRAINED. */
  int tables;
  /* Threads one frame may use: 0 lets the library choose (up to 8 cores for large frames:
   * decoding takes them from 768 KiB of decoded frame, 2 MiB for gradient streams, and the
   * calling thread below), 1 the calling thread only, N at most N (64 at most are used). The
   * bytes are the same for every value. */
  int threads;
} vintrels_encoder_options;

/* Fills *options with the defaults, struct_size included. Does nothing for null. */
VINTRELS_API void vintrels_encoder_options_init(vintrels_encoder_options* options);

/* Creates an encoder for frames of `layout`, width by height, with `options` (null: the
 * defaults), and stores it in *encoder. BGR24 and RGB24 frames become an RGB stream (or YUY2
 * with to_yuy2), BGRA and RGBA frames an RGBA stream, YUY2 and UYVY frames a YUY2 stream.
 * Allocates everything a frame needs; *encoder is left alone on failure.
 * Errors: NULL_POINTER (encoder), INVALID_ARGUMENT (layout, an unknown method, struct_size
 * below the first version's record, tables, threads), FRAME_SIZE, UNSUPPORTED (a method of
 * the other family, to_yuy2 for a layout other than BGR24 and RGB24), OUT_OF_MEMORY. */
VINTRELS_API int vintrels_encoder_create(int32_t width, int32_t height, int layout,
                                         const vintrels_encoder_options* options,
                                         vintrels_encoder** encoder);

/* Since 1.2: the header vintrels_encoder_create would give for the same arguments, without
 * creating an encoder: nothing is allocated for frames, so a program can learn the stream's
 * header (and, in its biSizeImage, the largest coded frame) before any frame arrives. With
 * header null and capacity 0 only *header_size is set. Errors: as vintrels_encoder_create,
 * and as vintrels_encoder_header for the buffer. */
VINTRELS_API int vintrels_encoder_propose_header(int32_t width, int32_t height, int layout,
                                                 const vintrels_encoder_options* options,
                                                 void* header, size_t capacity,
                                                 size_t* header_size);

/* Creates an encoder that codes frames of `layout` into the stream of `header` (header_size
 * bytes, copied): a stream another program began, or one whose code tables were made for its
 * content. The header decides the size, the method and the tables; of the options only
 * field_threshold and threads count. BGR24 and RGB24 frames go into RGB and (converted, lossy)
 * YUY2 streams, BGRA and RGBA into RGBA streams, YUY2 and UYVY into YUY2 streams.
 * vintrels_encoder_header then gives the header back unchanged (as far as its biSize says).
 * Errors: NULL_POINTER (header, encoder), INVALID_ARGUMENT (layout, options), BAD_HEADER (as
 * for vintrels_decoder_create; raw headers too), FRAME_SIZE, UNSUPPORTED (the layout for this
 * stream), OUT_OF_MEMORY. */
VINTRELS_API int vintrels_encoder_create_for_stream(const void* header, size_t header_size,
                                                    int layout,
                                                    const vintrels_encoder_options* options,
                                                    vintrels_encoder** encoder);

/* Frees the encoder and everything it holds. Null is ignored. */
VINTRELS_API void vintrels_encoder_destroy(vintrels_encoder* encoder);

/* The stream's header bytes, to be stored with the stream and handed to
 * vintrels_decoder_create. With buffer null and capacity 0 only *size is set. Otherwise the
 * header is copied into buffer and its length stored in *size. In a header the encoder
 * proposed, the biSizeImage field holds vintrels_encoder_max_frame_size.
 * Errors: NULL_POINTER (encoder, size, or buffer with a capacity), BUFFER_TOO_SMALL (capacity
 * below the header's length; *size is then set to the length needed, nothing is written). */
VINTRELS_API int vintrels_encoder_header(const vintrels_encoder* encoder, void* buffer,
                                         size_t capacity, size_t* size);

/* The largest coded frame of this encoder, in bytes: a buffer of this size always takes a
 * frame. Errors: NULL_POINTER. */
VINTRELS_API int vintrels_encoder_max_frame_size(const vintrels_encoder* encoder,
                                                 size_t* size);

/* Codes one frame. `frame` holds frame_size bytes, at least vintrels_frame_size of the
 * encoder's layout (more are ignored). The coded frame goes to `out`, at most capacity bytes,
 * and its length (a multiple of 4) to *coded_size. Every frame is a key frame.
 * Errors: NULL_POINTER (encoder, frame, out, coded_size), INPUT_TOO_SHORT (frame_size),
 * BUFFER_TOO_SMALL (this frame needs more than capacity: the bytes of out are then undefined,
 * but none beyond capacity is written; a buffer of vintrels_encoder_max_frame_size never
 * fails so), INTERNAL. */
VINTRELS_API int vintrels_encode_frame(vintrels_encoder* encoder, const void* frame,
                                       size_t frame_size, void* out, size_t capacity,
                                       size_t* coded_size);

/* ---- Decoding ---- */

typedef struct vintrels_decoder vintrels_decoder;

typedef struct vintrels_decoder_options {
  size_t struct_size; /* as in vintrels_encoder_options */
  /* The field threshold the stream was coded with; default VINTRELS_DEFAULT_FIELD_THRESHOLD. */
  int32_t field_threshold;
  /* As in vintrels_encoder_options. */
  int threads;
} vintrels_decoder_options;

VINTRELS_API void vintrels_decoder_options_init(vintrels_decoder_options* options);

typedef struct vintrels_stream_info {
  size_t struct_size; /* set by the caller, as in vintrels_encoder_options */
  int32_t width;
  int32_t height;
  int stream;  /* VINTRELS_STREAM_* */
  int method;  /* VINTRELS_METHOD_*; LEFT for raw streams and the oldest headers */
  /* The layout the stream decodes to without loss: YUY2 for YUY2 streams, BGR24 for RGB
   * streams, BGRA for RGBA streams (BGR24 for raw input, which is converted). */
  int natural_layout;
  /* Since 1.1: the tables the header carries, VINTRELS_TABLES_*: the built-in or trained
   * ones of its method, OWN for others, LEGACY for the oldest headers (and BUILTIN for raw
   * streams, which have none). */
  int tables;
} vintrels_stream_info;

/* Describes the stream of header bytes (any header layout this codec reads, and raw YUY2 and
 * UYVY headers) without creating a decoder. info->struct_size must be set; a record of 1.0
 * (without `tables`) is filled as far as it goes.
 * Errors: NULL_POINTER (header, info), INVALID_ARGUMENT (struct_size), BAD_HEADER (shorter
 * than its stated size or than 40 bytes, not a stream this codec decodes, damaged tables),
 * FRAME_SIZE. */
VINTRELS_API int vintrels_stream_info_get(const void* header, size_t header_size,
                                          vintrels_stream_info* info);

/* Creates a decoder for the stream of `header` (header_size bytes; the library keeps its own
 * copy) that delivers frames in `layout`, with `options` (null: the defaults). Every layout
 * takes every stream, except: YUY2 and UYVY only from coded YUY2 streams (RGB streams would
 * lose colour; raw 4:2:2 input is there to be converted to RGB), BGR24 and RGB24 not from
 * RGBA streams (they would lose alpha). RGB output of a YUY2 stream is converted as the
 * codec's decoder converts. RGBA output of a stream without alpha has alpha 255; BGRA output
 * has 0 there, as Windows bitmaps do.
 * Errors: NULL_POINTER (header, decoder), INVALID_ARGUMENT (layout, options), BAD_HEADER,
 * FRAME_SIZE, UNSUPPORTED (the layout for this stream), OUT_OF_MEMORY. */
VINTRELS_API int vintrels_decoder_create(const void* header, size_t header_size, int layout,
                                         const vintrels_decoder_options* options,
                                         vintrels_decoder** decoder);

VINTRELS_API void vintrels_decoder_destroy(vintrels_decoder* decoder);

/* The bytes of one decoded frame (vintrels_frame_size of the decoder's layout and the
 * stream's size). Errors: NULL_POINTER. */
VINTRELS_API int vintrels_decoder_frame_size(const vintrels_decoder* decoder, size_t* size);

/* Decodes one coded frame of data_size bytes (as the encoder gave it; for a raw stream, one
 * raw frame of at least its frame size) into `out`, which must hold
 * vintrels_decoder_frame_size bytes (capacity). A damaged frame still decodes to some
 * picture of the right size: the stream has no check sums, and no byte beyond data_size is
 * read.
 * Errors: NULL_POINTER (decoder, data, out), INPUT_TOO_SHORT (data_size 0, or a raw frame cut
 * short), BUFFER_TOO_SMALL (capacity; nothing written), INTERNAL. */
VINTRELS_API int vintrels_decode_frame(vintrels_decoder* decoder, const void* data,
                                       size_t data_size, void* out, size_t capacity);

/* The pixels of the frame that the last successful vintrels_decode_frame of this
 * decoder decoded without codes, in *missing. A frame that is cut short or damaged runs out
 * of codes before its pixels do; it is still decoded whole, the rest as if from zero bits,
 * and this counts the pixels from the first one whose codes did not lie wholly in the data
 * to the end of the frame. 0 for a complete frame, for raw streams and before any frame. The
 * check is exact (the position where the codes end, against the data's length) and costs
 * nothing on complete frames.
 * Errors: NULL_POINTER. */
VINTRELS_API int vintrels_decoder_missing_pixels(const vintrels_decoder* decoder,
                                                 uint64_t* missing);

/* ---- Fitting code tables to content ---- */

/* A table fitter counts the symbols that an encoder of a stream writes for frames, without
 * coding them, and fits code tables to the counts: a header with them codes those frames
 * (and frames like them) smaller than the built-in tables do. Counting costs about what
 * coding costs; a sample of a long clip (every tenth frame, say) fits about as well. */

typedef struct vintrels_table_fitter vintrels_table_fitter;

/* Creates a fitter for frames of `layout` coded into the stream of `header` (header_size
 * bytes, copied), as vintrels_encoder_create_for_stream would code them: the header decides
 * the size, the method and whether 24-bit RGB is converted to YUY2; of the options only
 * field_threshold counts (it must be the encoder's). Streams whose method has no built-in
 * tables (the oldest headers) have nothing to start from.
 * Errors: NULL_POINTER (header, fitter), INVALID_ARGUMENT (layout, options), BAD_HEADER (as
 * for vintrels_encoder_create_for_stream), FRAME_SIZE, UNSUPPORTED (the layout for this
 * stream, a method without built-in tables), OUT_OF_MEMORY. */
VINTRELS_API int vintrels_table_fitter_create(const void* header, size_t header_size,
                                              int layout,
                                              const vintrels_encoder_options* options,
                                              vintrels_table_fitter** fitter);

/* Frees the fitter. Null is ignored. */
VINTRELS_API void vintrels_table_fitter_destroy(vintrels_table_fitter* fitter);

/* Counts the symbols of one frame: frame_size bytes, at least vintrels_frame_size of the
 * fitter's layout, as vintrels_encode_frame takes it.
 * Errors: NULL_POINTER (fitter, frame), INPUT_TOO_SHORT (frame_size). */
VINTRELS_API int vintrels_table_fitter_add_frame(vintrels_table_fitter* fitter,
                                                 const void* frame, size_t frame_size);

/* Adds the counts of `other`, a fitter of the same header, layout and field threshold (one
 * fitter per thread, merged at the end). `other` is left as it is.
 * Errors: NULL_POINTER, INVALID_ARGUMENT (a fitter of another stream, or the fitter itself). */
VINTRELS_API int vintrels_table_fitter_merge(vintrels_table_fitter* fitter,
                                             const vintrels_table_fitter* other);

typedef struct vintrels_table_fit {
  size_t struct_size; /* set by the caller, as in vintrels_encoder_options */
  uint64_t frames;    /* frames counted */
  /* Code bits of the counted frames with the built-in tables of the stream's method, and
   * with the fitted ones. */
  uint64_t builtin_bits;
  uint64_t fitted_bits;
  /* The coded frames' bytes with the built-in tables, each frame as an encoder writes it (its
   * raw first word, then whole words of codes). */
  uint64_t builtin_frame_bytes;
  /* What each set of tables adds to the header: its text, the ending zero included. */
  size_t builtin_table_bytes;
  size_t fitted_table_bytes;
} vintrels_table_fit;

/* Fits tables to the frames counted so far (again, if frames were counted since the last
 * fit) and describes the result in *fit, whose struct_size must be set. Fitted tables can
 * come out larger than the built-in ones, text included, for frames that need hardly any
 * bits: compare before using them.
 * Errors: NULL_POINTER, INVALID_ARGUMENT (struct_size), OUT_OF_MEMORY, INTERNAL. */
VINTRELS_API int vintrels_table_fitter_fit(vintrels_table_fitter* fitter,
                                           vintrels_table_fit* fit);

/* The fitter's header with the fitted tables in place of its own (fitting first, as
 * vintrels_table_fitter_fit does, when frames were counted since the last fit): a header
 * for vintrels_encoder_create_for_stream and vintrels_decoder_create. Buffer, capacity and
 * size as for vintrels_encoder_header.
 * Errors: NULL_POINTER, BUFFER_TOO_SMALL (*size is then the length needed), OUT_OF_MEMORY,
 * INTERNAL. */
VINTRELS_API int vintrels_table_fitter_header(vintrels_table_fitter* fitter, void* buffer,
                                              size_t capacity, size_t* size);

/* The frames of a clip of `frames` frames that a fit counts well enough, in increasing order:
 * every frame of a clip of up to 8, else one in ten (at least 8) spread evenly from the first
 * to the last. Sets *index to the sample's frame number i (from 0).
 * Errors: NULL_POINTER (index), INVALID_ARGUMENT (i is not below the sample's size; a loop over
 * i ends there). */
VINTRELS_API int vintrels_table_sample(uint64_t frames, uint64_t i, uint64_t* index);

/* ---- Diagnostics ---- */

/* Decides whether the codec writes its diagnostic lines (the formats of each stream it
 * begins, its field decision) to standard error: once per process, for every handle, since
 * the codec's switch is process-wide. It is off unless this is called with a nonzero `on`
 * before the process's first create; the first decision stands. VINTRELS_OK when the switch
 * is now as asked, VINTRELS_ERROR_UNSUPPORTED when an earlier call or create decided it the
 * other way. Safe to call from any thread. */
VINTRELS_API int vintrels_set_log(int on);

/* ---- Kernels ---- */

/* The vector instruction sets the codec's kernels may use: each level includes those below. */
#define VINTRELS_KERNELS_PORTABLE 0
#define VINTRELS_KERNELS_SSE2 1
#define VINTRELS_KERNELS_AVX2 2

/* Limits the kernels to `level` (VINTRELS_KERNELS_*) for the whole process, as a user who rules
 * the vector kernels out asks: the bytes and frames are the same at every level, only the speed
 * differs. The processor's own sets and the environment variable VINTRELS_KERNELS (portable,
 * sse2 or avx2) limit them too. The kernels are chosen once, when the process's first stream
 * begins: a call after that changes nothing. Safe to call from any thread.
 * Errors: INVALID_ARGUMENT (a level that is none). */
VINTRELS_API int vintrels_limit_kernels(int level);

#ifdef __cplusplus
}
#endif

#endif /* VINTRELS_VINTRELS_H */

/* Codes one frame with the vintrels library and decodes it back: the smallest program that
 * uses it. Build it against an installed library with
 *
 *     cc roundtrip.c $(pkg-config --cflags --libs vintrels) -o roundtrip
 *
 * It makes a 64 by 48 RGB picture, codes it into a stream with the default method, decodes
 * the stream from its header alone, and exits 0 when every byte came back. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vintrels/vintrels.h>

#define WIDTH 64
#define HEIGHT 48

static int check(int result, const char* what) {
  if (result != VINTRELS_OK) {
    fprintf(stderr, "roundtrip: %s: %s\n", what, vintrels_error_text(result));
    exit(1);
  }
  return result;
}

int main(void) {
  const int layout = VINTRELS_LAYOUT_RGB24;
  size_t frame_size = 0;
  check(vintrels_frame_size(layout, WIDTH, HEIGHT, &frame_size), "frame size");
  unsigned char* picture = malloc(frame_size);
  unsigned char* decoded = malloc(frame_size);
  if (picture == NULL || decoded == NULL) return 1;
  for (size_t i = 0; i < frame_size; ++i) {
    size_t pixel = i / 3;
    picture[i] = (unsigned char)((pixel % WIDTH) * 4 + (pixel / WIDTH) * (i % 3 + 1));
  }

  vintrels_encoder* encoder = NULL;
  check(vintrels_encoder_create(WIDTH, HEIGHT, layout, NULL, &encoder), "encoder");
  size_t header_size = 0;
  check(vintrels_encoder_header(encoder, NULL, 0, &header_size), "header size");
  unsigned char* header = malloc(header_size);
  size_t max_coded = 0;
  check(vintrels_encoder_max_frame_size(encoder, &max_coded), "frame bound");
  unsigned char* coded = malloc(max_coded);
  if (header == NULL || coded == NULL) return 1;
  check(vintrels_encoder_header(encoder, header, header_size, &header_size), "header");
  size_t coded_size = 0;
  check(vintrels_encode_frame(encoder, picture, frame_size, coded, max_coded, &coded_size),
        "encode");
  vintrels_encoder_destroy(encoder);

  vintrels_decoder* decoder = NULL;
  check(vintrels_decoder_create(header, header_size, layout, NULL, &decoder), "decoder");
  check(vintrels_decode_frame(decoder, coded, coded_size, decoded, frame_size), "decode");
  vintrels_decoder_destroy(decoder);

  const int same = memcmp(picture, decoded, frame_size) == 0;
  printf("vintrels %s: %zu bytes of RGB coded into %zu (header %zu): %s\n",
         vintrels_version_string(), frame_size, coded_size, header_size,
         same ? "decoded exactly" : "DIFFERENT");
  free(picture);
  free(decoded);
  free(header);
  free(coded);
  return same ? 0 : 1;
}

// The parts of the codec layer the library stands on, in one place: the typed encode and
// decode streams with their layouts and header facts, the settings' option records and the
// log switch; and for the table fitter, the symbol counts and the fit. No host record.
#pragma once

#include "codec/decode_stream.h"
#include "codec/encode_stream.h"
#include "codec/scratch_buffer.h"
#include "codec/stream_layouts.h"
#include "encode/kernel_set.h"
#include "encode/residual_histogram.h"
#include "format/frame_geometry.h"
#include "format/header.h"
#include "huffman/builtin_tables.h"
#include "huffman/table_fitter.h"
#include "platform/cpu_features.h"
#include "settings/log.h"
#include "settings/settings.h"

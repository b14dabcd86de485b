// The parts of the codec layer the library stands on, in one place: the instance with its
// fixed options, the negotiation answers and the two pipelines' handlers, called directly; and
// for the table fitter, the symbol counts and the fit.
#pragma once

#include "codec/codec_instance.h"
#include "codec/compress_pipeline.h"
#include "codec/decompress_pipeline.h"
#include "settings/log.h"
#include "codec/negotiation.h"
#include "settings/settings.h"
#include "encode/kernel_set.h"
#include "encode/residual_histogram.h"
#include "format/frame_geometry.h"
#include "format/header.h"
#include "huffman/table_fitter.h"
#include "platform/cpu_features.h"
#include "platform/vfw_records.h"

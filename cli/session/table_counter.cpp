// The library's table fitter as the tool uses it: counters of the frames a stream codes, and
// the stream's tables as the library names them.
#include "cli/session/codec_session.h"

namespace vintrels::cli {

StreamTables StreamTablesOf(const std::vector<std::uint8_t>& format) {
  ReadLogSwitch();
  vintrels_stream_info info{};
  info.struct_size = sizeof info;
  const int result = vintrels_stream_info_get(format.data(), format.size(), &info);
  // Tested ahead of the general failure, which would otherwise report a damaged header as
  // Undescribed.
  if (result == VINTRELS_ERROR_BAD_HEADER) return StreamTables::Unknown;
  if (result != VINTRELS_OK) return StreamTables::Undescribed;
  switch (info.tables) {
    case VINTRELS_TABLES_BUILTIN: return StreamTables::Builtin;
    case VINTRELS_TABLES_TRAINED: return StreamTables::Trained;
    case VINTRELS_TABLES_LEGACY: return StreamTables::Legacy;
    // A value without a case of its own counts as the stream's own tables.
    default: return StreamTables::Own;
  }
}

TableCounter::~TableCounter() { vintrels_table_fitter_destroy(fitter); }

// Makes the counter ready for a stream, dropping the counts of an earlier one. The threshold comes
// from the caller and not from the run's options; the other encoder options keep the values the
// init call gave them.
Status BeginTableCounter(TableCounter& counter, const FrameLayout& geometry,
                         const std::vector<std::uint8_t>& format, int fieldThreshold) {
  vintrels_table_fitter_destroy(counter.fitter);
  counter.fitter = nullptr;
  counter.geometry = geometry;
  ReadLogSwitch();
  vintrels_encoder_options options;
  vintrels_encoder_options_init(&options);
  options.field_threshold = fieldThreshold;
  const int created = vintrels_table_fitter_create(
      format.data(), format.size(), LibraryLayout(geometry.format), &options, &counter.fitter);
  // Told apart because the frames are not at fault: fitting starts from the built-in tables of the
  // stream's method.
  if (created == VINTRELS_ERROR_UNSUPPORTED) {
    return Fail("the stream has no built-in tables to start from");
  }
  if (created != VINTRELS_OK) {
    return Failf("the codec cannot count these frames (%s)", vintrels_error_text(created));
  }
  return Status::Ok();
}

// BeginTableCounter must have succeeded first: its fitter and geometry are used here without a
// check, and the geometry gives the byte count of the bitmap.
Status CountFrameSymbols(TableCounter& counter, const std::uint8_t* bitmap) {
  const int result =
      vintrels_table_fitter_add_frame(counter.fitter, bitmap, BitmapFrameBytes(counter.geometry));
  if (result != VINTRELS_OK) {
    return Failf("the codec cannot count a frame (%s)", vintrels_error_text(result));
  }
  return Status::Ok();
}

// Adds the counts to the first counter's fitter, so merging has to be finished before
// FitCountedTables is called on it.
Status MergeTableCounts(TableCounter& counter, const TableCounter& other) {
  const int result = vintrels_table_fitter_merge(counter.fitter, other.fitter);
  if (result != VINTRELS_OK) {
    return Failf("the codec cannot merge the counts (%s)", vintrels_error_text(result));
  }
  return Status::Ok();
}

// Asks for the fit, then for its header in two calls, the first for the size alone. On failure fit
// keeps its old values, though fittedFormat may already have been resized.
Status FitCountedTables(TableCounter& counter, TableFit& fit,
                        std::vector<std::uint8_t>* fittedFormat) {
  vintrels_table_fit result{};
  result.struct_size = sizeof result;
  int status = vintrels_table_fitter_fit(counter.fitter, &result);
  if (status == VINTRELS_OK && fittedFormat != nullptr) {
    std::size_t size = 0;
    status = vintrels_table_fitter_header(counter.fitter, nullptr, 0, &size);
    if (status == VINTRELS_OK) {
      fittedFormat->assign(size, 0);
      status = vintrels_table_fitter_header(counter.fitter, fittedFormat->data(),
                                            fittedFormat->size(), &size);
    }
  }
  if (status != VINTRELS_OK) {
    return Failf("the fitted tables did not come out valid (%s)", vintrels_error_text(status));
  }
  fit.frames = result.frames;
  // Bits round up to whole bytes: 17 bits give 24 / 8 = 3, and 16 give 23 / 8 = 2.
  fit.builtinBytes = (result.builtin_bits + 7) / 8;
  fit.fittedBytes = (result.fitted_bits + 7) / 8;
  fit.builtinFrameBytes = result.builtin_frame_bytes;
  fit.builtinTextBytes = result.builtin_table_bytes;
  fit.fittedTextBytes = result.fitted_table_bytes;
  return Status::Ok();
}

}  // namespace vintrels::cli

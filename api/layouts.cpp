/*
 * Pairs each public layout code with the codec's stream layout in a constant table and searches it
 * line by line.
 */
#include "api/layouts.h"

#include "vintrels/vintrels.h"

namespace vintrels::api {
namespace {

constexpr Layout kLayouts[] = {
    {VINTRELS_LAYOUT_YUY2, StreamLayout::kYuy2},   {VINTRELS_LAYOUT_UYVY, StreamLayout::kUyvy},
    {VINTRELS_LAYOUT_BGR24, StreamLayout::kBgr24}, {VINTRELS_LAYOUT_BGRA, StreamLayout::kBgra},
    {VINTRELS_LAYOUT_RGB24, StreamLayout::kRgb24}, {VINTRELS_LAYOUT_RGBA, StreamLayout::kRgba},
    {VINTRELS_LAYOUT_I420, StreamLayout::kI420},   {VINTRELS_LAYOUT_YV12, StreamLayout::kYv12},
    {VINTRELS_LAYOUT_NV12, StreamLayout::kNv12},
};

}  // namespace

const Layout* FindLayout(int code) {
  for (const Layout& layout : kLayouts) {
    // The row has static storage, so handles may keep this pointer and compare layouts by address.
    if (layout.code == code) return &layout;
  }
  return nullptr;
}

}  // namespace vintrels::api

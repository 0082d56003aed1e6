// gdk-pixbuf loader for WSQ, so GTK programs and GNOME's thumbnailer read
// it. Incremental: the bytes are gathered as they come and decoded once at
// the end, through the imaging library (a requested size smaller than the
// frame goes through the reduced-size decode). It runs inside other
// programs: every failure is a GError, never a crash, and no exception
// leaves this file.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "imaging/wsq/reduced.h"
#include "imaging/wsq/wsq.h"
#include "imaging/wsq_host.h"

namespace {

// Far above any real print; a larger "image" is refused as it arrives.
constexpr guint kMaxStreamBytes = 256u << 20;

// The state of one load, from begin_load to stop_load. A load_increment that fails does not delete
// it; that is left to stop_load.
struct WsqContext {
  GdkPixbufModuleSizeFunc size_func = nullptr;
  GdkPixbufModulePreparedFunc prepared_func = nullptr;
  GdkPixbufModuleUpdatedFunc updated_func = nullptr;
  gpointer user_data = nullptr;
  std::vector<uint8_t> data;
};

// GLib copies the text, so a temporary string will do, and it ignores a null `error`. An error may
// be set only once per call, which is why each failing path returns right after this.
void fail(GError** error, GdkPixbufError code, const std::string& what) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, code, what.c_str());
}

std::string decode_reason(int code) {
  switch (code) {
    case wsq::kDecodeOverPixelLimit:
      return "the WSQ image is larger than " + std::to_string(kDefaultMaxImagePixels) + " pixels";
    case wsq::kDecodeFrameOutOfRange:
      return "the WSQ frame size is out of range";
    case -39:
    case -40:
    case wsq::kDecodeDataTooShort:
      return "the WSQ data end too early (file truncated)";
    case -88:
      return "not a WSQ file (no SOI marker)";
    default:
      return "damaged WSQ data (decoder code " + std::to_string(code) + ")";
  }
}

gpointer begin_load(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                    GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError** error) {
  try {
    auto* ctx = new WsqContext;
    ctx->size_func = size_func;
    ctx->prepared_func = prepared_func;
    ctx->updated_func = updated_func;
    ctx->user_data = user_data;
    return ctx;
  } catch (...) {
    fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory to load a WSQ image");
    return nullptr;
  }
}

gboolean load_increment(gpointer context, const guchar* buf, guint size, GError** error) {
  auto* ctx = static_cast<WsqContext*>(context);
  try {
    // Subtracting avoids a sum that could wrap in a guint. The difference cannot go below zero,
    // because this test keeps data.size() at or under the limit: with 268435400 bytes held, 56
    // more fit and a chunk of 100 is refused.
    if (size > kMaxStreamBytes - ctx->data.size()) {
      fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "the WSQ file is larger than 256 MiB");
      return FALSE;
    }
    ctx->data.insert(ctx->data.end(), buf, buf + size);
    return TRUE;
  } catch (...) {
    fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory to load a WSQ image");
    return FALSE;
  }
}

// Works from cheap to costly: frame size from the header, limits, the host's wish for a size, and
// only then the pixels. Each failure sets `error` before returning FALSE.
gboolean decode(WsqContext& ctx, GError** error) {
  const std::vector<uint8_t>& data = ctx.data;
  int fw = 0, fh = 0;
  if (const int r = wsq::wsq_frame_size(data.data(), data.size(), fw, fh)) {
    fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, decode_reason(r));
    return FALSE;
  }
  // The limit applies to the frame itself, even when the host would go on to ask for a small
  // picture, so an oversized one is refused before any callback runs.
  if (fw < 1 || fh < 1 || int64_t{fw} * fh > kDefaultMaxImagePixels) {
    fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
         decode_reason(fw < 1 || fh < 1 ? wsq::kDecodeFrameOutOfRange : wsq::kDecodeOverPixelLimit));
    return FALSE;
  }
  int w = fw, h = fh;
  if (ctx.size_func) {
    // The host gets the frame's size and may overwrite both numbers with the size it wants;
    // leaving them alone means full size.
    ctx.size_func(&w, &h, ctx.user_data);
    if (w <= 0 || h <= 0) {
      fail(error, GDK_PIXBUF_ERROR_FAILED, "no size was asked for the WSQ image");
      return FALSE;
    }
  }
  // Only ever smaller: gdk-pixbuf enlarges the picture itself if asked to.
  if (w > fw || h > fh) {
    // Both sides go back together, so the picture keeps its shape. For a 400 x 600 frame and a
    // request of 500 x 300 the result is 400 x 600, not 400 x 300.
    w = fw;
    h = fh;
  }
  std::vector<uint8_t> grey;
  int ppi = -1;
  int r = 0;
  // At full size the plain decoder's pixels are used as they are, with no resampling. `grey` is
  // meaningful only if r is 0, which is tested before it is read.
  if (w == fw && h == fh) {
    wsq::decoded_image full;
    r = wsq::wsq_decode_mem(full, data.data(), data.size(), kDefaultMaxImagePixels);
    grey = std::move(full.pixels);
    ppi = full.ppi;
  } else {
    r = quorvel::wsq_decode_scaled(grey, ppi, data.data(), data.size(), w, h, kDefaultMaxImagePixels);
  }
  if (r != 0) {
    fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, decode_reason(r));
    return FALSE;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  if (!pixbuf) {
    fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the WSQ image");
    return FALSE;
  }
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  // Rows are addressed by the stride, which may exceed 3 * w because of padding. Each grey value
  // is written three times, since GdkPixbuf knows only RGB.
  for (int y = 0; y < h; ++y) {
    guchar* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    const uint8_t* src = grey.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = src[x];
  }
  // A ppi of zero or less is unknown and sets nothing. Otherwise it shrinks with the picture,
  // rounded to nearest: 500 ppi at 200 of 800 columns gives (100000 + 400) / 800 = 125. The
  // options are set before the callbacks, so the host finds them there.
  if (ppi > 0) {
    // The picture covers the frame's area whatever its size.
    const std::string x_dpi = std::to_string((ppi * w + fw / 2) / fw), y_dpi = std::to_string((ppi * h + fh / 2) / fh);
    gdk_pixbuf_set_option(pixbuf, "x-dpi", x_dpi.c_str());
    gdk_pixbuf_set_option(pixbuf, "y-dpi", y_dpi.c_str());
  }
  if (ctx.prepared_func) ctx.prepared_func(pixbuf, nullptr, ctx.user_data);
  if (ctx.updated_func) ctx.updated_func(pixbuf, 0, 0, w, h, ctx.user_data);
  // Drops the reference gdk_pixbuf_new gave; a host that keeps the picture has taken its own in
  // the prepared callback.
  g_object_unref(pixbuf);
  return TRUE;
}

// Frees the context on success and on failure alike, so `context` is dangling once this returns.
gboolean stop_load(gpointer context, GError** error) {
  auto* ctx = static_cast<WsqContext*>(context);
  gboolean ok = FALSE;
  try {
    ok = decode(*ctx, error);
  } catch (...) {
    fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory to decode the WSQ image");
    ok = FALSE;
  }
  delete ctx;
  return ok;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
  module->begin_load = begin_load;
  module->stop_load = stop_load;
  module->load_increment = load_increment;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
  // SOI (FF A0) and the first byte of the marker after it.
  static GdkPixbufModulePattern signature[] = {
      {const_cast<char*>("\xff\xa0\xff"), const_cast<char*>("   "), 100},
      {nullptr, nullptr, 0},
  };
  // The tables are static because `info` keeps the pointers, not copies, after this function
  // returns.
  static const gchar* mime_types[] = {"image/x-wsq", nullptr};
  static const gchar* extensions[] = {"wsq", nullptr};
  info->name = const_cast<gchar*>("wsq");
  info->signature = signature;
  info->description = const_cast<gchar*>("WSQ fingerprint image");
  info->mime_types = const_cast<gchar**>(mime_types);
  info->extensions = const_cast<gchar**>(extensions);
  // The flag relies on each load keeping its state in its own WsqContext; a mutable global added
  // to this loader would break that.
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = const_cast<gchar*>("other");
}

}  // extern "C"

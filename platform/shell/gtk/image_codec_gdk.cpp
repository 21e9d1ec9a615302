#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "shell/groups/image_codec.h"
#include "shell/groups/image_rules.h"

namespace tovra::shell {
namespace {

struct LoaderDeleter {
  void operator()(GdkPixbufLoader* loader) const noexcept {
    // A loader must be closed before its last reference goes; a second close only fails.
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
  }
};

std::string take_message(GError* error, const char* fallback) {
  std::string message = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return message;
}

// What the loader learnt before it stored any pixel.
struct Decoding {
  int rows = 0;
  Status size;
};

// The loader tells the declared size before it makes room for the pixels; past the limit the
// size is set to nothing, on which the PNG, JPEG and ICO loaders stop with an error instead
// of storing the picture.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) noexcept {
  auto& decoding = *static_cast<Decoding*>(data);
  decoding.size = check_image_size(static_cast<std::uint64_t>(std::max(width, 0)),
                                   static_cast<std::uint64_t>(std::max(height, 0)));
  if (!decoding.size) gdk_pixbuf_loader_set_size(loader, 0, 0);
}

const char* loader_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "png";
    case ImageFormat::Ico:
      return "ico";
    case ImageFormat::Jpeg:
      return "jpeg";
  }
  return "png";
}

// The rows the loader has filled in. It takes a cut-off PNG for a whole one and leaves the
// missing rows as they were, so the image only counts when every row came.
void on_area_updated(GdkPixbufLoader*, gint, gint y, gint, gint height, gpointer data) noexcept {
  int& rows = static_cast<Decoding*>(data)->rows;
  rows = std::max(rows, y + height);
}

}  // namespace

Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
  auto format = image_format(bytes);
  if (!format) return Failure{format.error()};
  if (auto declared = check_declared_size(bytes, *format); !declared) {
    return Failure{declared.error()};
  }
  if (auto work = check_decoding_work(bytes, *format); !work) return Failure{work.error()};
  // The loader of that one format: gdk-pixbuf would otherwise try every loader installed.
  GError* error = nullptr;
  std::unique_ptr<GdkPixbufLoader, LoaderDeleter> loader(
      gdk_pixbuf_loader_new_with_type(loader_name(*format), &error));
  if (!loader) return fail("cannot decode the image: " + take_message(error, "no loader"));
  Decoding decoding;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &decoding);
  g_signal_connect(loader.get(), "area-updated", G_CALLBACK(on_area_updated), &decoding);
  const bool read = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error) &&
                    gdk_pixbuf_loader_close(loader.get(), &error);
  if (!decoding.size) {
    if (error) g_error_free(error);
    return Failure{decoding.size.error()};
  }
  if (!read) return fail("cannot decode the image: " + take_message(error, "unknown format"));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf) return fail("cannot decode the image: no picture in it");
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (auto size =
          check_image_size(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
      !size) {
    return Failure{size.error()};
  }
  if (decoding.rows < height) return fail("cannot decode the image: its data ends early");
  // Always 8 bits per channel, with or without alpha: that is all gdk-pixbuf produces.
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  std::uint8_t* out = image.rgba.data();
  for (int y = 0; y < height; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guint8* px = row + static_cast<std::ptrdiff_t>(x) * channels;
      std::memcpy(out, px, 3);
      out[3] = channels == 4 ? px[3] : 0xff;
      out += 4;
    }
  }
  return image;
}

}  // namespace tovra::shell

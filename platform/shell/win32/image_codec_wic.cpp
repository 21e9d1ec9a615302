// Image decoding on Windows by the Windows Imaging Component: the bytes go through an
// in-memory stream to WIC's decoder of the format they begin with (PNG, ICO or JPEG only),
// and the largest frame (an ICO has one per size), once its declared size is within the
// limit, is converted to 8-bit RGBA with straight alpha.

#include <windows.h>
// windows.h first: the COM headers rely on its types.
#include <wincodec.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "os/wide_text_win32.h"
#include "shell/groups/image_codec.h"
#include "shell/groups/image_rules.h"

namespace tovra::shell {
namespace {

struct Release {
  void operator()(IUnknown* object) const noexcept { object->Release(); }
};
template <typename T>
using Owned = std::unique_ptr<T, Release>;

// Fills an out parameter of a COM call into an owning pointer.
template <typename T>
class Out {
 public:
  explicit Out(Owned<T>& owner) : owner_(owner) {}
  ~Out() { owner_.reset(raw_); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  operator T**() noexcept { return &raw_; }  // NOLINT(google-explicit-constructor)

 private:
  Owned<T>& owner_;
  T* raw_ = nullptr;
};

std::string failed(const char* what, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return std::string("cannot decode the image: ") + what + " (" + code + ")";
}

const GUID& container_of(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return GUID_ContainerFormatPng;
    case ImageFormat::Ico:
      return GUID_ContainerFormatIco;
    case ImageFormat::Jpeg:
      return GUID_ContainerFormatJpeg;
  }
  return GUID_ContainerFormatPng;
}

}  // namespace

Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
  auto format = image_format(bytes);
  if (!format) return Failure{format.error()};
  if (auto declared = check_declared_size(bytes, *format); !declared) {
    return Failure{declared.error()};
  }
  if (auto work = check_decoding_work(bytes, *format); !work) return Failure{work.error()};
  if (bytes.size() > std::numeric_limits<DWORD>::max()) return fail("the image is too large");
  const os::ComApartment apartment;
  Owned<IWICImagingFactory> factory;
  HRESULT hr = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(static_cast<IWICImagingFactory**>(Out(factory))));
  if (FAILED(hr)) return fail(failed("the imaging component is missing", hr));

  Owned<IWICStream> stream;
  hr = factory->CreateStream(Out(stream));
  if (SUCCEEDED(hr)) {
    // The stream reads the caller's bytes in place; WIC only ever reads from it.
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                      static_cast<DWORD>(bytes.size()));
  }
  if (FAILED(hr)) return fail(failed("the bytes cannot be read", hr));

  // The decoder of that one format, not the first of every installed codec that takes the
  // bytes.
  const GUID& container = container_of(*format);
  Owned<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoder(container, nullptr, Out(decoder));
  if (SUCCEEDED(hr)) hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
  if (FAILED(hr)) return fail(failed("unknown format", hr));
  GUID read_as{};
  if (FAILED(decoder->GetContainerFormat(&read_as)) || !IsEqualGUID(read_as, container)) {
    return fail("cannot decode the image: only PNG, ICO and JPEG files are read");
  }
  // An ICO holds one frame per size, in the file's order: the largest is the one wanted.
  UINT frames = 0;
  decoder->GetFrameCount(&frames);
  Owned<IWICBitmapFrameDecode> frame;
  std::uint64_t largest = 0;
  for (UINT i = 0; i < frames; ++i) {
    Owned<IWICBitmapFrameDecode> candidate;
    UINT width = 0;
    UINT height = 0;
    // Out hands the frame over when its statement ends, so it is read in the next one.
    const HRESULT got = decoder->GetFrame(i, Out(candidate));
    if (FAILED(got) || !candidate || FAILED(candidate->GetSize(&width, &height))) continue;
    const std::uint64_t area = std::uint64_t{width} * height;
    if (!frame || area > largest) {
      largest = area;
      frame = std::move(candidate);
    }
  }
  if (!frame) return fail("cannot decode the image: no picture in it");
  // The declared size, before any pixel is decoded.
  UINT declared_width = 0;
  UINT declared_height = 0;
  hr = frame->GetSize(&declared_width, &declared_height);
  if (FAILED(hr)) return fail(failed("it has no size", hr));
  if (auto size = check_image_size(declared_width, declared_height); !size) {
    return Failure{size.error()};
  }

  Owned<IWICFormatConverter> converter;
  hr = factory->CreateFormatConverter(Out(converter));
  if (SUCCEEDED(hr)) {
    hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                               nullptr, 0.0, WICBitmapPaletteTypeCustom);
  }
  if (FAILED(hr)) return fail(failed("its pixels cannot be converted", hr));
  UINT width = 0;
  UINT height = 0;
  hr = converter->GetSize(&width, &height);
  if (FAILED(hr) || width == 0 || height == 0) return fail(failed("it has no size", hr));
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  const std::size_t size = stride * height;
  if (size > std::numeric_limits<UINT>::max()) return fail("the image is too large");

  Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(size);
  // A file cut off early fails here, when the missing rows are asked for.
  hr = converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(size),
                             image.rgba.data());
  if (FAILED(hr)) return fail(failed("its data ends early", hr));
  return image;
}

}  // namespace tovra::shell

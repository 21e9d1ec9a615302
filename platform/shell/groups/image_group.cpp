#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>

#include "os/local_path.h"
#include "os/reveal.h"
#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_surface.h"
#include "shell/groups/group_answers.h"
#include "shell/groups/image_codec.h"
#include "shell/groups/image_rules.h"

namespace tovra::shell {
namespace {

struct ImageResource final : Resource {
  explicit ImageResource(Image picture) : image(std::move(picture)) {}
  Image image;
};

// Files larger than this are not read into an image: 64 MiB covers any sane icon or picture.
constexpr std::streamoff kMaxImageFile = 64LL * 1024 * 1024;
// The same for the RGBA of a new image: 16384 by 16384 pixels.
constexpr std::uint64_t kMaxSide = 16384;

Json rid_answer(WindowResources& resources, const Invoke& call, Image image) {
  return resources.of(call.caller.window_label)
      .add(std::make_shared<ImageResource>(std::move(image)));
}

Result<std::shared_ptr<ImageResource>> image_of(WindowResources& resources, const Invoke& call) {
  auto rid = unsigned_arg(call, "rid", std::numeric_limits<ResourceId>::max(), "u32");
  if (!rid) return Failure{rid.error()};
  return resources.of(call.caller.window_label)
      .get<ImageResource>(static_cast<ResourceId>(*rid), "an image");
}

Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return fail("cannot read " + path);
  const std::streamoff size = in.tellg();
  if (size < 0) return fail("cannot read " + path);
  if (size > kMaxImageFile) return fail(path + " is too large for an image");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return fail("cannot read " + path);
  return bytes;
}

Result<Json> decoded(WindowResources& resources, const Invoke& call,
                     const std::vector<std::uint8_t>& bytes) {
  auto image = decode_image(bytes);
  if (!image) return Failure{image.error()};
  return rid_answer(resources, call, std::move(*image));
}

}  // namespace

Status add_image_group(CommandBridge& bridge, WindowResources& resources) {
  return add_served_group(
      bridge, "image",
      {{"new",
        [&resources](Invoke& call) {
          auto rgba = byte_list_arg(call, "rgba");
          if (!rgba) return call.responder.reject(rgba.error().message);
          auto width = unsigned_arg(call, "width", kMaxSide, "u32");
          if (!width) return call.responder.reject(width.error().message);
          auto height = unsigned_arg(call, "height", kMaxSide, "u32");
          if (!height) return call.responder.reject(height.error().message);
          if (*width * *height > kMaxImagePixels) {
            return call.responder.reject(check_image_size(*width, *height).error().message);
          }
          if (rgba->size() != *width * *height * 4) {
            return call.responder.reject(
                "the RGBA data holds " + std::to_string(rgba->size()) +
                " bytes, not width × height × 4 = " + std::to_string(*width * *height * 4));
          }
          Image image{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height),
                      std::move(*rgba)};
          call.responder.resolve(rid_answer(resources, call, std::move(image)));
        }},
       // The file's bytes come as the raw body, or as a list of numbers under `bytes`.
       {"from_bytes",
        [&resources](Invoke& call) {
          if (const auto* raw = std::get_if<std::vector<std::uint8_t>>(&call.body)) {
            return answer(call, decoded(resources, call, *raw));
          }
          auto bytes = byte_list_arg(call, "bytes");
          if (!bytes) return call.responder.reject(bytes.error().message);
          answer(call, decoded(resources, call, *bytes));
        }},
       {"from_path",
        [&resources](Invoke& call) {
          auto path = string_arg(call, "path");
          if (!path) return call.responder.reject(path.error().message);
          // The file is opened only on this computer: on Windows a share's path would send
          // the user's credentials to its host.
          auto full = os::absolute_path(*path);
          if (!full)
            return call.responder.reject("cannot read " + *path + ": " + full.error().message);
          if (auto local = os::check_local_path(*full, os::LocalUse::Read); !local) {
            return call.responder.reject(local.error().message);
          }
          auto bytes = read_file(*full);
          if (!bytes) return call.responder.reject(bytes.error().message);
          answer(call, decoded(resources, call, *bytes));
        }},
       {"rgba",
        [&resources](Invoke& call) {
          auto image = image_of(resources, call);
          if (!image) return call.responder.reject(image.error().message);
          call.responder.resolve((*image)->image.rgba);
        }},
       {"size", [&resources](Invoke& call) {
          auto image = image_of(resources, call);
          if (!image) return call.responder.reject(image.error().message);
          call.responder.resolve(size_json({(*image)->image.width, (*image)->image.height}));
        }}});
}

Result<Image> image_resource(WindowResources& resources, const std::string& window,
                             ResourceId rid) {
  auto image = resources.of(window).get<ImageResource>(rid, "an image");
  if (!image) return Failure{image.error()};
  return (*image)->image;
}

}  // namespace tovra::shell

#include <limits>
#include <memory>
#include <utility>

#include "os/local_path.h"
#include "os/regular_file.h"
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
  const Image image;  // never changed, so the worker may read it while the UI holds it too
};

// Files larger than this are not read into an image: 64 MiB covers any sane icon or picture.
constexpr std::uint64_t kMaxImageFile = 64ULL * 1024 * 1024;
// The same for the RGBA of a new image: 16384 by 16384 pixels.
constexpr std::uint64_t kMaxSide = 16384;

Result<std::shared_ptr<ImageResource>> image_of(WindowResources& resources, const Invoke& call) {
  auto rid = unsigned_arg(call, "rid", std::numeric_limits<ResourceId>::max(), "u32");
  if (!rid) return Failure{rid.error()};
  return resources.of(call.caller.window_label)
      .get<ImageResource>(static_cast<ResourceId>(*rid), "an image");
}

Result<Image> read_image_file(const std::string& path) {
  // The file is opened only on this computer: on Windows a share's path would send the
  // user's credentials to its host.
  auto full = os::absolute_path(path);
  if (!full) return fail("cannot read " + path + ": " + full.error().message);
  if (auto local = os::check_local_path(*full, os::LocalUse::Read); !local) {
    return Failure{local.error()};
  }
  auto bytes = os::read_regular_file(*full, kMaxImageFile);
  if (!bytes) return Failure{bytes.error()};
  return decode_image(*bytes);
}

// The call's name and arguments, moved out for the worker: a list of millions of numbers is
// read there, not on the UI thread.
std::shared_ptr<const Invoke> arguments(Invoke& call) {
  return std::make_shared<const Invoke>(
      Invoke{call.cmd, std::move(call.body), call.caller, call.state, Responder()});
}

Result<Image> new_image(const Invoke& args) {
  auto rgba = byte_list_arg(args, "rgba");
  if (!rgba) return Failure{rgba.error()};
  auto width = unsigned_arg(args, "width", kMaxSide, "u32");
  if (!width) return Failure{width.error()};
  auto height = unsigned_arg(args, "height", kMaxSide, "u32");
  if (!height) return Failure{height.error()};
  if (*width * *height > kMaxImagePixels) {
    return Failure{check_image_size(*width, *height).error()};
  }
  if (rgba->size() != *width * *height * 4) {
    return fail("the RGBA data holds " + std::to_string(rgba->size()) +
                " bytes, not width × height × 4 = " + std::to_string(*width * *height * 4));
  }
  return Image{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height),
               std::move(*rgba)};
}

// Every image call is answered through the one queue, so its answers keep the order of the
// calls. A responder is move-only, and a queued task must be copyable: it goes in a shared
// pointer.
class Answers {
 public:
  Answers(WindowResources& resources, ImageThreads threads)
      : resources_(resources), threads_(std::move(threads)) {}

  // Answers with what work gives, worked out off the UI thread; the answer is written out
  // there as well.
  void value(Invoke& call, std::function<Result<Json>()> work) const {
    auto responder = std::make_shared<Responder>(std::move(call.responder));
    threads_.work([responder, work = std::move(work), catch_up = threads_.catch_up] {
      Result<Json> result = work();
      const bool large = result && result->is_binary();
      if (result) {
        responder->resolve(std::move(*result));
      } else {
        responder->reject(result.error().message);
      }
      if (large && catch_up) catch_up();
    });
  }

  // Makes an image off the UI thread and stores it in the caller's table on the UI thread,
  // where the table lives; the answer is its rid.
  void image(Invoke& call, std::function<Result<Image>()> make) const {
    auto responder = std::make_shared<Responder>(std::move(call.responder));
    threads_.work([responder, make = std::move(make), window = call.caller.window_label,
                   ui = threads_.ui, &resources = resources_] {
      auto made = std::make_shared<Result<Image>>(make());
      ui([responder, made, window, &resources] {
        if (!*made) return responder->reject(made->error().message);
        responder->resolve(
            resources.of(window).add(std::make_shared<ImageResource>(std::move(**made))));
      });
    });
  }

  void refuse(Invoke& call, const std::string& message) const {
    value(call, [message]() -> Result<Json> { return fail(message); });
  }

 private:
  WindowResources& resources_;
  ImageThreads threads_;
};

}  // namespace

Status add_image_group(CommandBridge& bridge, WindowResources& resources, ImageThreads threads) {
  auto answers = std::make_shared<Answers>(resources, std::move(threads));
  return add_served_group(
      bridge, "image",
      {{"new",
        [answers](Invoke& call) {
          answers->image(call, [args = arguments(call)]() { return new_image(*args); });
        }},
       // The file's bytes come as the raw body, or as a list of numbers under `bytes`.
       {"from_bytes",
        [answers](Invoke& call) {
          answers->image(call, [args = arguments(call)]() -> Result<Image> {
            if (const auto* raw = std::get_if<std::vector<std::uint8_t>>(&args->body)) {
              return decode_image(*raw);
            }
            auto listed = byte_list_arg(*args, "bytes");
            if (!listed) return Failure{listed.error()};
            return decode_image(*listed);
          });
        }},
       {"from_path",
        [answers](Invoke& call) {
          auto path = string_arg(call, "path");
          if (!path) return answers->refuse(call, path.error().message);
          answers->image(call, [path = std::move(*path)] { return read_image_file(path); });
        }},
       {"rgba",
        [answers, &resources](Invoke& call) {
          auto image = image_of(resources, call);
          if (!image) return answers->refuse(call, image.error().message);
          // Bytes, written out as a list of numbers without a JSON value per byte (ipc.h).
          answers->value(call, [image = std::move(*image)]() -> Result<Json> {
            return Json::binary(image->image.rgba);
          });
        }},
       {"size", [answers, &resources](Invoke& call) {
          auto image = image_of(resources, call);
          if (!image) return answers->refuse(call, image.error().message);
          const PhysicalSize size{(*image)->image.width, (*image)->image.height};
          answers->value(call, [size]() -> Result<Json> { return size_json(size); });
        }}});
}

Result<std::shared_ptr<const Image>> image_resource(WindowResources& resources,
                                                    const std::string& window, ResourceId rid) {
  auto image = resources.of(window).get<ImageResource>(rid, "an image");
  if (!image) return Failure{image.error()};
  return std::shared_ptr<const Image>(*image, &(*image)->image);
}

}  // namespace tovra::shell

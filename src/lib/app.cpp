/*
 * Builds the application, runs it and takes it down again. create_app makes the parts as locals in
 * the order they depend on each other and moves them into one App at the end. run_event_loop then
 * lends that App to the event handler and dismantles it once the loop returns, session first. The
 * title helpers derive their text from the project state alone, so they can be called again after
 * any change to it.
 */
#include "lib/app.h"

#include "base/invariant.h"
#include "base/utf8_path.h"
#include "lib/decode_image.h"
#include "lib/event_handler.h"
#include "lib/logger.h"
#include "lib/stored_pictures.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace morvex {

namespace {

constexpr uint32_t window_width = 1280;  // logical pixels
constexpr uint32_t window_height = 720;

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view text) {
  // Each pass consumes one character: the lead byte gives the length and the top bits, and each
  // continuation byte adds six more. For E2 82 AC the code point grows from 0x2 to 0x82 to 0x20AC,
  // and i advances by 3.
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t code_point = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xe0) == 0xc0) {
      length = 2;
      code_point = byte & 0x1f;
    } else if ((byte & 0xf0) == 0xe0) {
      length = 3;
      code_point = byte & 0x0f;
    } else if ((byte & 0xf8) == 0xf0) {
      length = 4;
      code_point = byte & 0x07;
    } else {
      // A continuation byte (0x80 to 0xBF) in lead position and bytes from 0xF8 up match no
      // pattern above.
      return false;
    }
    // A sequence cut short by the end of the text is rejected before the loop below could read
    // past it.
    if (i + length > text.size())
      return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80)
        return false;
      code_point = code_point << 6 | (next & 0x3f);
    }
    // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0,
    // which is below 0x80, so it is rejected as overlong. Lengths 0 and 1 never get here.
    constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < smallest[length] || code_point > 0x10ffff ||
        (code_point >= 0xd800 && code_point <= 0xdfff))
      return false;
    i += length;
  }
  return true;
}

UiPicture upload_picture(renderer::Renderer& renderer, const DecodedImage& image) {
  return UiPicture{.texture_id = renderer.add_imgui_texture(image.width, image.height, image.rgba),
                   .width = image.width,
                   .height = image.height};
}

}  // namespace

renderer::RendererOptions renderer_options(const Options& options) {
  return renderer::RendererOptions{
      .ground_plane_color = {0.0, 0.0, 0.0, 0.1},
      .transparent_opacity = options.theme == Theme::Dark ? 0.5 : 0.15,
      .msaa = options.msaa,
      .vsync = options.vsync,
      .gpu_backend = options.gpu_backend,
      .gpu_power_preference = options.gpu_power_preference,
  };
}

std::array<double, 4> clear_color_for(Theme theme) {
  const double c = theme == Theme::Dark ? 0.1 : 1.0;
  return {c, c, c, 1.0};
}

std::string window_title(const ProjectState& project) {
  std::string title = project.unsaved_changes ? "Morvex - *" : "Morvex - ";
  if (!project.path) {
    title += "unsaved project";
    return title;
  }
  const std::filesystem::path file_name = path_from_utf8(*project.path).filename();
  // A path ending in a separator, such as "dir/", has an empty file name and stops here.
  MV_ENSURE(!file_name.empty(), "Failed to parse file name of the project.");
#ifdef _WIN32
  // The path went through UTF-16, which replaced any bad bytes: the text itself tells.
  MV_ENSURE(is_utf8(*project.path), "Project file name isn't valid UTF-8.");
#endif
  const std::string name = utf8_from_path(file_name);
  // Looks at the file name alone, while the Windows check above covers the whole path, folders
  // included.
  MV_ENSURE(is_utf8(name), "Project file name isn't valid UTF-8.");
  title += name;
  return title;
}

void update_window_title(Window& window, const ProjectState& project) {
  window.set_title(window_title(project));
}

// The order matters: decoding comes first, so a broken picture ends start-up before a window or
// session exists, and the renderer comes after the user interface because it takes the window's
// handle and the user interface's context.
std::unique_ptr<App> create_app(const Options& options, const AppWindowDesc& window_desc) {
  // Decode the stored pictures: icon, illustration, Funky strip, Dark strip, logo.
  const DecodedImage icon = decode_image(stored_icon_bmp());
  const DecodedImage illustration = decode_image(stored_about_illustration_png());
  const DecodedImage logo_funky = decode_image(stored_about_logo_funky_png());
  const DecodedImage logo_dark = decode_image(stored_about_logo_dark_png());
  const DecodedImage logo = decode_image(stored_logo_png());

  // The window, maximised, with the icon; its client area in physical pixels.
  Window window = window_desc.loop != nullptr
                      ? window_desc.loop->create_window({.title = "Morvex",
                                                         .width = window_width,
                                                         .height = window_height,
                                                         .maximized = true,
                                                         .visible = window_desc.visible,
                                                         .icon = &icon})
                      : Window::headless(window_desc.headless_size, "Morvex");
  // Read once, so that the renderer, the camera's aspect ratio and the screenshot settings all
  // start from the same size.
  const ClientSize client = window.client_size();

  auto session = std::make_unique<session::Session>(session::Session::new_session());
  session->set_autorun_delay(autorun_delay);

  ui::Notifications notifications(ui::Notifications::default_lifetime);

  std::unique_ptr<ui::Ui> ui = ui::init_ui(window.handle(), options.theme);

  ProjectState project;
  update_window_title(window, project);

  auto renderer = std::make_unique<renderer::Renderer>(window.handle(), client.width, client.height,
                                                       ui->context(), renderer_options(options));

  // The user interface pictures, in this order: illustration, Funky strip, Dark strip, logo.
  const UiPicture about_illustration = upload_picture(*renderer, illustration);
  const UiPicture about_logo_funky = upload_picture(*renderer, logo_funky);
  const UiPicture about_logo_dark = upload_picture(*renderer, logo_dark);
  const UiPicture logo_picture = upload_picture(*renderer, logo);

  // Empty scene maps and the ground plane of the start-up scene box.
  SceneState scene = SceneState::new_scene(*renderer);

  // std::make_unique cannot take designated initialisers, so the result of new goes straight into
  // the unique_ptr. The initialisers must follow the declaration order in App; members left out,
  // such as easing, dialogs and draw_list, keep their defaults. The moves empty the locals, so
  // nothing after this may use them.
  auto app = std::unique_ptr<App>(new App{
      .options = options,
      .window = std::move(window),
      .ui = std::move(ui),
      .renderer = std::move(renderer),
      .scene = std::move(scene),
      .session = std::move(session),
      .notifications = std::move(notifications),
      .input = {},
      .project = std::move(project),
      .logo = logo_picture,
      .about_logo_funky = about_logo_funky,
      .about_logo_dark = about_logo_dark,
      .about_illustration = about_illustration,
      .frame_time = session::Clock::now(),
      .camera_animation = std::nullopt,
      .clear_color = clear_color_for(options.theme),
      .camera = Camera::for_window(client.width, client.height),
      .screenshot = {.width = client.width, .height = client.height, .transparent = true},
  });
  return app;
}

void run_event_loop(EventLoop loop, std::unique_ptr<App> app) {
  // The handler captures app by reference, so app must not be reset or moved until run has
  // returned.
  loop.run([&](const Event& event, ControlFlow& control_flow) {
    handle_event(*app, event, control_flow);
  });
  // The interpreter server goes first: a stop that had ended its thread ends the program as
  // every stop does (main reports it), the rest of the App is dropped on the way out.
  app->session->shut_down();
  // Dropped by hand so that the window goes while the loop it was created from still exists,
  // instead of relying on the order in which the parameters are destroyed.
  app.reset();
}

void run(const Options& options) {
  init_logger(options.app_log_level, options.lib_log_level);
  EventLoop loop = EventLoop::create();
  // The description points at the local loop, so the App has to be built before the loop is moved
  // into run_event_loop.
  std::unique_ptr<App> app = create_app(options, {.loop = &loop});
  run_event_loop(std::move(loop), std::move(app));
  // std::exit does not unwind the stack, so locals are not destroyed here. The App is already gone
  // by then, because run_event_loop took ownership of it and reset it.
  std::exit(0);
}

}  // namespace morvex

/*
 * Checks the window title built from a project state, the renderer options derived from the
 * settings, and the state the application has right after start-up. The title and options tests
 * call plain functions on hand-built values. The start-up tests construct an AppDriver and read
 * its App without running a frame, so the values they check were set before any loop event was
 * handled. The driver's destructor reports leftover validation messages as failures, so each
 * start-up test also covers the GPU work of creating and destroying the application.
 */
#include "lib/app.h"

#include "lib/app_support.h"
#include "support/stop.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>

namespace morvex {
namespace {

using testing_support::AppDriver;

TEST(WindowTitle, ShowsTheProjectFileAndUnsavedChanges) {
  struct Case {
    const char* name;
    std::optional<std::string> path;
    bool unsaved_changes;
    const char* title;
  };
  // Only the last path component reaches the title, with its extension if it has one. The star
  // depends on the unsaved flag alone, so it can stand before a file name or before the words used
  // when there is no path: "/home/user/box.morvex" with changes gives "*box.morvex".
  const Case cases[] = {
      {"start-up", std::nullopt, false, "Morvex - unsaved project"},
      {"first edit", std::nullopt, true, "Morvex - *unsaved project"},
      {"edited saved project", "/home/user/box.morvex", true, "Morvex - *box.morvex"},
      {"saved project", "/tmp/a.morvex", false, "Morvex - a.morvex"},
      {"relative path", "tower.morvex", false, "Morvex - tower.morvex"},
      {"no extension", "/tmp/plain", false, "Morvex - plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectState project;
    project.path = c.path;
    project.unsaved_changes = c.unsaved_changes;
    EXPECT_EQ(window_title(project), c.title);
  }
}

TEST(WindowTitle, PathWithoutFileNameOrNotUtf8Stops) {
  ProjectState project;
  // Nothing follows the last slash, so there is no file name to show.
  project.path = "/tmp/";
  MV_EXPECT_STOP(window_title(project), "Failed to parse file name of the project.");
  // The bytes 0xff and 0xfe occur in no valid UTF-8 text. The project state accepts them, since
  // the path is a plain string; the stop comes when the title is built.
  project.path = "/tmp/\xff\xfe.morvex";
  MV_EXPECT_STOP(window_title(project), "Project file name isn't valid UTF-8.");
}

// The theme decides the colour and opacity values, while the other four settings pass through. The
// first half gives those four values that differ from their defaults, so an option that is not
// copied shows up.
TEST(RendererOptionsFromSettings, ByTheme) {
  Options funky;
  funky.msaa = renderer::Msaa::X4;
  funky.vsync = false;
  funky.gpu_backend = renderer::GpuBackend::Vulkan;
  funky.gpu_power_preference = renderer::GpuPowerPreference::LowPower;
  const renderer::RendererOptions from_funky = renderer_options(funky);
  EXPECT_EQ(from_funky.ground_plane_color, (std::array<double, 4>{0.0, 0.0, 0.0, 0.1}));
  EXPECT_EQ(from_funky.transparent_opacity, 0.15);
  EXPECT_EQ(from_funky.msaa, renderer::Msaa::X4);
  EXPECT_FALSE(from_funky.vsync);
  EXPECT_EQ(from_funky.gpu_backend, renderer::GpuBackend::Vulkan);
  EXPECT_EQ(from_funky.gpu_power_preference, renderer::GpuPowerPreference::LowPower);

  // Only the theme is set here, so this half also fixes the defaults: no multisampling, vsync on,
  // and no choice of backend or power preference.
  Options dark;
  dark.theme = Theme::Dark;
  const renderer::RendererOptions from_dark = renderer_options(dark);
  EXPECT_EQ(from_dark.transparent_opacity, 0.5);
  EXPECT_EQ(from_dark.msaa, renderer::Msaa::Disabled);
  EXPECT_TRUE(from_dark.vsync);
  EXPECT_FALSE(from_dark.gpu_backend.has_value());
  EXPECT_FALSE(from_dark.gpu_power_preference.has_value());
}

TEST(AppStartUp, FunkyStateBeforeTheFirstEvent) {
  AppDriver d({}, {1280, 720});
  const App& app = d.app();
  EXPECT_EQ(app.window.title(), "Morvex - unsaved project");
  EXPECT_EQ(app.clear_color, (std::array<double, 4>{1.0, 1.0, 1.0, 1.0}));
  // The first screenshot has the client size before any resize.
  EXPECT_EQ(app.screenshot.width, 1280u);
  EXPECT_EQ(app.screenshot.height, 720u);
  EXPECT_TRUE(app.screenshot.transparent);
  EXPECT_FLOAT_EQ(app.camera.aspect, 1280.0f / 720.0f);
  EXPECT_EQ(app.camera.radius, 5.0f);
  EXPECT_EQ(app.viewport_mode, ViewportMode::ShadedWithEdges);
  EXPECT_TRUE(app.draw_used_geometry);
  EXPECT_FALSE(app.screenshot_window_open);
  EXPECT_FALSE(app.about_window_open);
  EXPECT_FALSE(app.camera_animation.has_value());
  EXPECT_EQ(app.easing.x1, 0.7f);
  EXPECT_EQ(app.easing.y1, 0.0f);
  EXPECT_EQ(app.easing.x2, 0.3f);
  EXPECT_EQ(app.easing.y2, 1.0f);
  EXPECT_EQ(app.session->autorun_delay(), std::optional<session::Duration>(autorun_delay));
  EXPECT_TRUE(app.session->stmts().empty());
  EXPECT_EQ(app.notifications.lifetime(), std::chrono::seconds(5));
  EXPECT_TRUE(app.notifications.empty());
  EXPECT_FALSE(app.project.path || app.project.error || app.project.pending_action);
  EXPECT_FALSE(app.project.unsaved_changes || app.project.new_requested ||
               app.project.open_requested);

  // The ground plane exists before the first interpretation: side 1000, centred at the
  // origin, in the plane Z = 0.
  EXPECT_TRUE(app.scene.scene_meshes.empty());
  EXPECT_TRUE(app.scene.gpu_meshes.empty());
  // Without meshes the scene box is still two units wide on each axis, the same box the
  // empty-scene camera fit test frames.
  EXPECT_EQ(app.scene.scene_box.min, glm::vec3(-1.0f));
  EXPECT_EQ(app.scene.scene_box.max, glm::vec3(1.0f));
  EXPECT_EQ(app.scene.ground_plane_box.min, glm::vec3(-500.0f, -500.0f, 0.0f));
  EXPECT_EQ(app.scene.ground_plane_box.max, glm::vec3(500.0f, 500.0f, 0.0f));
  // This has to be an ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(app.scene.ground_plane_gpu_mesh_id.has_value());
  EXPECT_TRUE(app.renderer->has_scene_mesh(*app.scene.ground_plane_gpu_mesh_id));
}

TEST(AppStartUp, PicturesAreUploadedInOrderWithTheirSizes) {
  AppDriver d;
  const App& app = d.app();
  // TextureId 0 is the font atlas; the pictures follow in the order of upload.
  EXPECT_EQ(app.about_illustration.texture_id.value, 1u);
  // The ids are consecutive, so uploading another picture ahead of these would shift every id
  // after it.
  EXPECT_EQ(app.about_logo_funky.texture_id.value, 2u);
  EXPECT_EQ(app.about_logo_dark.texture_id.value, 3u);
  EXPECT_EQ(app.logo.texture_id.value, 4u);
  EXPECT_EQ(app.about_illustration.width, 1931u);
  EXPECT_EQ(app.about_illustration.height, 1080u);
  EXPECT_EQ(app.about_logo_funky.width, 1920u);
  EXPECT_EQ(app.about_logo_funky.height, 219u);
  EXPECT_EQ(app.about_logo_dark.width, 1920u);
  EXPECT_EQ(app.about_logo_dark.height, 219u);
  EXPECT_EQ(app.logo.width, 300u);
  EXPECT_EQ(app.logo.height, 59u);
}

// The size differs from the driver's default of 1280 by 720, so a screenshot size that ignored the
// window would fail here.
TEST(AppStartUp, DarkThemeClearColour) {
  Options options;
  options.theme = Theme::Dark;
  AppDriver d(options, {640, 480});
  EXPECT_EQ(d.app().clear_color, (std::array<double, 4>{0.1, 0.1, 0.1, 1.0}));
  EXPECT_EQ(d.app().screenshot.width, 640u);
  EXPECT_EQ(d.app().screenshot.height, 480u);
}

}  // namespace
}  // namespace morvex

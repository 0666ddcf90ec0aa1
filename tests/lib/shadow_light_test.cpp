#include "lib/shadow_light.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>

namespace morvex {
namespace {

// The ground plane of an empty scene: a flat square of side 1000 at z = 0.
const mesh::BoundingBoxF ground{glm::vec3(-500.0f, -500.0f, 0.0f), glm::vec3(500.0f, 500.0f, 0.0f)};

void expect_near(const glm::vec3& actual, const glm::vec3& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void expect_light(const renderer::DirectionalLight& light, const glm::vec3& center, float a) {
  expect_near(light.position, center + glm::vec3(0.0f, 0.0f, a / 2.0f), 1e-3f);
  // (0, 0.01 A, -A) / √(A² + (0.01 A)²): unit length, almost straight down.
  expect_near(light.direction, glm::vec3(0.0f, 0.0099995f, -0.99995f), 1e-6f);
  EXPECT_EQ(light.near, 0.1f);
  EXPECT_NEAR(light.far, a, 1e-3f);
  EXPECT_NEAR(light.width, a, 1e-3f);
}

TEST(ShadowLight, CoversTheSceneWhereItMeetsTheGroundNearTheTarget) {
  Camera camera;
  const mesh::BoundingBoxF scene{glm::vec3(-1.0f, -2.0f, 0.0f), glm::vec3(3.0f, 2.0f, 2.0f)};
  // B = (-1, -2, 0)..(3, 2, 0): A = 1.2 × √32.
  expect_light(compute_shadow_light(ground, scene, camera), glm::vec3(1.0f, 0.0f, 0.0f),
               6.7882250f);
}

TEST(ShadowLight, ClipsTheSceneToTheBoxAroundTheTarget) {
  Camera camera;
  camera.target = glm::vec3(100.0f, 0.0f, 0.0f);
  camera.radius = 10.0f;  // s = 10 ÷ 1.005 × tan(π/8) × 5 = 20.6076
  const mesh::BoundingBoxF scene{glm::vec3(-200.0f, -1.0f, 0.0f), glm::vec3(200.0f, 1.0f, 5.0f)};
  // B = (79.3924, -1, 0)..(120.6076, 1, 0).
  expect_light(compute_shadow_light(ground, scene, camera), glm::vec3(100.0f, 0.0f, 0.0f),
               1.2f * std::sqrt(41.2152f * 41.2152f + 4.0f));
}

TEST(ShadowLight, SceneFarFromTheTargetUsesTheBoxAroundTheTargetAlone) {
  Camera camera;  // square window: s = 5 ÷ 1.005 × tan(π/8) × 5 = 10.30382
  const mesh::BoundingBoxF scene{glm::vec3(400.0f, 400.0f, 0.0f), glm::vec3(450.0f, 450.0f, 9.0f)};
  // B = (-s, -s, -s)..(s, s, s): A = 1.2 × 2s × √3.
  expect_light(compute_shadow_light(ground, scene, camera), glm::vec3(0.0f), 42.832175f);
}

TEST(ShadowLight, SceneCollapsedToAPointStillGivesAWideLight) {
  Camera camera;
  const mesh::BoundingBoxF point{glm::vec3(0.0f), glm::vec3(0.0f)};
  const renderer::DirectionalLight light = compute_shadow_light(ground, point, camera);
  // Lit as if the scene were anywhere around the target.
  expect_light(light, glm::vec3(0.0f), 42.832175f);
  EXPECT_GT(light.far, light.near);
}

TEST(ShadowLight, CameraThatFramesNothingStillGivesAUsableLight) {
  Camera camera;
  camera.aspect = 0.0f;  // a zero-width view: no box around the target either
  const mesh::BoundingBoxF point{glm::vec3(0.0f), glm::vec3(0.0f)};
  const renderer::DirectionalLight light = compute_shadow_light(ground, point, camera);
  EXPECT_TRUE(std::isfinite(light.width));
  EXPECT_GT(light.width, 0.0f);
  EXPECT_GT(light.far, light.near);
  EXPECT_NEAR(glm::length(light.direction), 1.0f, 1e-6f);
}

}  // namespace
}  // namespace morvex

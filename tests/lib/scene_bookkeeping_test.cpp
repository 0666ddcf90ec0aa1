/*
 * Feeds session events into on_session_event and checks that three records stay in step: the
 * scene's meshes, the scene's GPU mesh ids and the meshes a real renderer holds. Most tests build
 * the events by hand and pass them through send; the last one takes them from a real Session by
 * polling. Added and removed values change the meshes, while the end of a run posts a notification
 * and, if it succeeded, refits the scene box and replaces the ground plane. After such steps
 * expect_consistent compares the records, and TearDown turns leftover validation messages into
 * failures.
 */
#include "lib/scene_bookkeeping.h"

#include "mesh/primitive.h"
#include "plane/plane.h"
#include "renderer/gpu/device.h"
#include "session/session.h"
#include "session/session_support.h"
#include "support/stop.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace morvex {
namespace {

using namespace std::chrono_literals;
using interpreter::MeshArray;
using interpreter::Value;
using interpreter::VarIdent;
using renderer::GpuMeshId;
using session::InterpretFailed;
using session::InterpretFinished;
using session::SessionEvent;
using session::UnusedValueAdded;
using session::UnusedValueRemoved;
using session::UsedValueAdded;
using session::UsedValueRemoved;
using ui::NotificationLevel;

// --- Meshes and values ---

// A box of edge lengths `size` centred at `center`.
mesh::SharedMesh box_mesh(glm::vec3 size, glm::vec3 center = glm::vec3(0.0f)) {
  return mesh::share(mesh::create_mesh_box(center, glm::mat3(1.0f), size));
}

// A rectangle of `width` × `depth` in the plane Z = 0 centred on the origin: its box has the
// diagonal sqrt(width² + depth²).
mesh::SharedMesh flat_mesh(float width, float depth) {
  // The X and Y axes span the plane, so flat_mesh(30, 40) reaches from (-15, -20, 0) to (15, 20,
  // 0) and has the diagonal sqrt(900 + 1600) = 50.
  const mesh::Plane plane = mesh::Plane::from_origin_and_vectors(
      glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  return mesh::share(mesh::create_mesh_plane(plane, glm::vec2(width, depth)));
}

Value mesh_value(mesh::SharedMesh mesh) {
  return Value::make_mesh(std::move(mesh));
}

// A group of `count` unit boxes in a row along X.
Value group_value(uint32_t count) {
  // Member i is centred at x = 2i, so three boxes sit at 0, 2 and 4 with gaps of 1 between them.
  // Each call builds new meshes, so a test that compares mesh pointers must keep the value it
  // sent.
  MeshArray group;
  for (uint32_t i = 0; i < count; ++i)
    group.push_back(box_mesh(glm::vec3(1.0f), glm::vec3(2.0f * static_cast<float>(i), 0, 0)));
  return Value::make_mesh_array(std::make_shared<const MeshArray>(std::move(group)));
}

// A value that is a single mesh is filed under member 0, hence the default; a group uses the index
// of each member.
SceneMeshKey key(uint64_t var, uint64_t member = 0) {
  return SceneMeshKey{VarIdent{var}, member};
}

// --- Fixture: a real renderer on offscreen window images, validation on ---

class SceneBookkeepingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old messages are taken before the renderer is created, so whatever its creation reports
    // stays in the list until TearDown and counts against this test.
    renderer::gpu::set_validation_mode(renderer::gpu::ValidationMode::Required);
    renderer::gpu::take_validation_messages();
    ui_context_ = ImGui::CreateContext();
    // CreateContext makes the new context current only when there is none yet, so it is selected
    // explicitly.
    ImGui::SetCurrentContext(ui_context_);
    // Without a file name ImGui neither loads nor saves its settings file, which keeps runs
    // independent of each other.
    ImGui::GetIO().IniFilename = nullptr;
    renderer_ = std::make_unique<renderer::Renderer>(nullptr, 64, 64, *ui_context_,
                                                     renderer::RendererOptions{});
    scene_.emplace(SceneState::new_scene(*renderer_));
  }

  // Goes backwards through SetUp: the renderer was given the ImGui context, so the context is
  // destroyed after it. The messages are read last so that those raised during destruction are
  // reported as well.
  void TearDown() override {
    scene_.reset();
    renderer_.reset();
    ImGui::DestroyContext(ui_context_);
    for (const std::string& message : renderer::gpu::take_validation_messages())
      ADD_FAILURE() << "Validation message: " << message;
  }

  // Outcomes land in the fixture's notifications_, where the tests read them. The frame time stays
  // the same for the whole test, which lets expiry times be compared exactly.
  SceneEventContext context(bool draw_used_geometry = true) {
    return {.renderer = *renderer_,
            .notifications = notifications_,
            .frame_time = frame_time_,
            .draw_used_geometry = draw_used_geometry};
  }

  void send(SessionEvent event, bool draw_used_geometry = true) {
    on_session_event(scene(), context(draw_used_geometry), std::move(event));
  }

  SceneState& scene() { return *scene_; }
  renderer::Renderer& gpu() { return *renderer_; }

  // GPU meshes the renderer holds. Ids come from a counter that starts at 0 and never
  // repeats, so probing far past every id a test can issue finds all of them.
  size_t held_mesh_count() const {
    // Covers the ids 0 to 16383; a mesh with a higher id would not be counted.
    size_t count = 0;
    for (uint64_t id = 0; id < 1 << 14; ++id)
      count += renderer_->has_scene_mesh(GpuMeshId{id}) ? 1 : 0;
    return count;
  }

  // Both maps have the same keys and flags, every id is held, and the renderer holds nothing
  // else than them and the ground plane.
  void expect_consistent() {
    // Equal sizes together with every GPU key being found among the scene meshes prove that both
    // key sets are the same; neither check would do so alone.
    ASSERT_EQ(scene().scene_meshes.size(), scene().gpu_meshes.size());
    for (const auto& [k, entry] : scene().gpu_meshes) {
      const auto it = scene().scene_meshes.find(k);
      ASSERT_NE(it, scene().scene_meshes.end())
          << "var " << k.var_ident.value << " member " << k.member_index;
      EXPECT_EQ(it->second.used, entry.used);
      EXPECT_TRUE(renderer_->has_scene_mesh(entry.id));
    }
    // The ASSERT comes first because the next line dereferences the optional.
    ASSERT_TRUE(scene().ground_plane_gpu_mesh_id.has_value());
    EXPECT_TRUE(renderer_->has_scene_mesh(*scene().ground_plane_gpu_mesh_id));
    // The 1 is the ground plane, which is in neither map. A GPU mesh that was replaced or removed
    // but not released makes the count too high.
    EXPECT_EQ(held_mesh_count(), scene().gpu_meshes.size() + 1);
  }

  // Reads the GPU map only; that the scene map has the same keys is left to expect_consistent.
  // Plain number pairs make the expected sets easy to write.
  std::set<std::pair<uint64_t, uint64_t>> keys() const {
    std::set<std::pair<uint64_t, uint64_t>> out;
    for (const auto& [k, entry] : scene_->gpu_meshes)
      out.insert({k.var_ident.value, k.member_index});
    return out;
  }

  ui::Notifications notifications_;
  session::TimePoint frame_time_ = session::Clock::now();

 private:
  ImGuiContext* ui_context_ = nullptr;
  std::unique_ptr<renderer::Renderer> renderer_;
  // Optional because a SceneState can be built only once the renderer exists, and so that TearDown
  // can end it before the renderer.
  std::optional<SceneState> scene_;
};

void expect_box_near(const mesh::BoundingBoxF& actual, const mesh::BoundingBoxF& expected,
                     float tolerance) {
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(actual.min[axis], expected.min[axis], tolerance) << "min axis " << axis;
    EXPECT_NEAR(actual.max[axis], expected.max[axis], tolerance) << "max axis " << axis;
  }
}

// The ground plane of side `side`: a square centred on the origin in Z = 0.
void expect_ground_plane(const SceneState& scene, float side) {
  // A side of 1000 gives corners at -500 and 500.
  const float half = side / 2.0f;
  const mesh::BoundingBoxF expected{glm::vec3(-half, -half, 0.0f), glm::vec3(half, half, 0.0f)};
  // The tolerance grows with the side, since float rounding does: 0.001 for a side of 1000, 0.005
  // for 5000.
  expect_box_near(scene.ground_plane_box, expected, side * 1e-6f);
  // The box is also computed from the mesh itself, so a stored box that no longer fits its mesh is
  // caught.
  expect_box_near(mesh::bounding_box(scene.ground_plane_mesh), expected, side * 1e-6f);
  EXPECT_EQ(scene.ground_plane_mesh.vertices().size(), 4u);
  EXPECT_EQ(scene.ground_plane_mesh.faces().size(), 2u);
}

// --- Start-up ---

TEST_F(SceneBookkeepingTest, StartsWithOnlyTheGroundPlaneOfSide1000) {
  EXPECT_TRUE(scene().scene_meshes.empty());
  EXPECT_TRUE(scene().gpu_meshes.empty());
  // The same box a finished run gives when nothing is drawn. Its diagonal is about 3.46, and 100
  // times that stays below the smallest side of 1000.
  EXPECT_EQ(scene().scene_box, (mesh::BoundingBoxF{glm::vec3(-1, -1, -1), glm::vec3(1, 1, 1)}));
  expect_ground_plane(scene(), 1000.0f);
  expect_consistent();
}

// --- Uploads and removals ---

TEST_F(SceneBookkeepingTest, AddedMeshesAreUploadedUnderMemberZeroWithTheirUsedFlag) {
  // One mesh arrives as unused and one as used, under different variables, so that removing the
  // first can be shown to leave the second alone.
  const mesh::SharedMesh visible = box_mesh(glm::vec3(1.0f));
  const mesh::SharedMesh consumed = box_mesh(glm::vec3(2.0f));
  send(UnusedValueAdded{VarIdent{3}, mesh_value(visible)});
  send(UsedValueAdded{VarIdent{7}, mesh_value(consumed)});

  EXPECT_EQ(keys(), (std::set<std::pair<uint64_t, uint64_t>>{{3, 0}, {7, 0}}));
  EXPECT_FALSE(scene().scene_meshes.at(key(3)).used);
  EXPECT_TRUE(scene().scene_meshes.at(key(7)).used);
  // The scene holds the session's mesh itself, never a copy.
  EXPECT_EQ(scene().scene_meshes.at(key(3)).mesh.get(), visible.get());
  EXPECT_EQ(scene().scene_meshes.at(key(7)).mesh.get(), consumed.get());
  expect_consistent();

  // The id is copied now because the removal erases the entry, and the renderer has to be asked
  // about it afterwards.
  const GpuMeshId visible_id = scene().gpu_meshes.at(key(3)).id;
  send(UnusedValueRemoved{VarIdent{3}, mesh_value(visible)});
  EXPECT_EQ(keys(), (std::set<std::pair<uint64_t, uint64_t>>{{7, 0}}));
  EXPECT_FALSE(gpu().has_scene_mesh(visible_id));
  EXPECT_FALSE(scene().scene_meshes.contains(key(3)));
  expect_consistent();

  send(UsedValueRemoved{VarIdent{7}, mesh_value(consumed)});
  EXPECT_TRUE(scene().gpu_meshes.empty());
  expect_consistent();
}

TEST_F(SceneBookkeepingTest, ValuesThatAreNoMeshesAddNothing) {
  const Value values[] = {Value::make_nil(),
                          Value::make_boolean(true),
                          Value::make_int(-3),
                          Value::make_uint(4),
                          Value::make_float(0.5f),
                          Value::make_float2({1, 2}),
                          Value::make_float3({1, 2, 3}),
                          Value::make_string("text")};
  for (const Value& value : values) {
    SCOPED_TRACE(interpreter::to_string(value));
    send(UnusedValueAdded{VarIdent{1}, value});
    send(UsedValueAdded{VarIdent{2}, value});
    EXPECT_TRUE(scene().gpu_meshes.empty());
    EXPECT_TRUE(scene().scene_meshes.empty());
    // Nothing was recorded for these values, yet their removal must pass quietly. A missing entry
    // is an error only for meshes, as RemovingAMeshWithoutGpuCopyStops shows.
    send(UnusedValueRemoved{VarIdent{1}, value});
    send(UsedValueRemoved{VarIdent{2}, value});
    expect_consistent();
  }
}

TEST_F(SceneBookkeepingTest, GroupMembersGetKeysOfTheirIndexAndShrinkingReleasesTheOldOnes) {
  const Value three = group_value(3);
  send(UnusedValueAdded{VarIdent{4}, three});
  EXPECT_EQ(keys(), (std::set<std::pair<uint64_t, uint64_t>>{{4, 0}, {4, 1}, {4, 2}}));
  for (uint64_t i = 0; i < 3; ++i)
    EXPECT_EQ(scene().scene_meshes.at(key(4, i)).mesh.get(), three.get_mesh_array()[i].get());
  expect_consistent();

  // Keys (4, 0) and (4, 1) exist again after the change, so only the old ids can tell whether the
  // first uploads were released.
  std::vector<GpuMeshId> old_ids;
  for (uint64_t i = 0; i < 3; ++i)
    old_ids.push_back(scene().gpu_meshes.at(key(4, i)).id);

  // The session reports a changed value as its removal, then its addition.
  const Value two = group_value(2);
  // The removal carries the old value with its three members, so that member 2, which the new
  // value lacks, is released too.
  send(UnusedValueRemoved{VarIdent{4}, three});
  EXPECT_TRUE(scene().gpu_meshes.empty());
  send(UnusedValueAdded{VarIdent{4}, two});
  EXPECT_EQ(keys(), (std::set<std::pair<uint64_t, uint64_t>>{{4, 0}, {4, 1}}));
  for (GpuMeshId id : old_ids)
    EXPECT_FALSE(gpu().has_scene_mesh(id));
  expect_consistent();
}

TEST_F(SceneBookkeepingTest, MeshBecomingAGroupReleasesMemberZeroThenUploadsEveryMember) {
  const Value single = mesh_value(box_mesh(glm::vec3(1.0f)));
  send(UnusedValueAdded{VarIdent{5}, single});
  // The single mesh and the first group member share the key (5, 0). The id tells the two uploads
  // apart.
  const GpuMeshId single_id = scene().gpu_meshes.at(key(5)).id;

  send(UnusedValueRemoved{VarIdent{5}, single});
  send(UnusedValueAdded{VarIdent{5}, group_value(3)});
  EXPECT_EQ(keys(), (std::set<std::pair<uint64_t, uint64_t>>{{5, 0}, {5, 1}, {5, 2}}));
  EXPECT_FALSE(gpu().has_scene_mesh(single_id));
  expect_consistent();
}

// A move is reported as a removal from one side and an addition of the same value on the other.
// The flag comes from the kind of the addition and applies to every member of a group.
TEST_F(SceneBookkeepingTest, UsedFlagFollowsMovesBetweenUsedAndUnused) {
  const Value value = mesh_value(box_mesh(glm::vec3(1.0f)));
  const Value group = group_value(2);
  send(UnusedValueAdded{VarIdent{0}, value});
  send(UsedValueAdded{VarIdent{1}, group});
  EXPECT_FALSE(scene().gpu_meshes.at(key(0)).used);
  EXPECT_TRUE(scene().gpu_meshes.at(key(1, 1)).used);

  // A later statement takes 0 as input, and 1 is no longer taken.
  send(UnusedValueRemoved{VarIdent{0}, value});
  send(UsedValueAdded{VarIdent{0}, value});
  send(UsedValueRemoved{VarIdent{1}, group});
  send(UnusedValueAdded{VarIdent{1}, group});
  EXPECT_TRUE(scene().gpu_meshes.at(key(0)).used);
  EXPECT_TRUE(scene().scene_meshes.at(key(0)).used);
  for (uint64_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(scene().gpu_meshes.at(key(1, i)).used);
    EXPECT_FALSE(scene().scene_meshes.at(key(1, i)).used);
  }
  expect_consistent();
}

TEST_F(SceneBookkeepingTest, RemovingAMeshWithoutGpuCopyStops) {
  const Value value = mesh_value(box_mesh(glm::vec3(1.0f)));
  MV_EXPECT_STOP(send(UnusedValueRemoved{VarIdent{9}, value}), "Gpu mesh ID was not tracked");
  // Only (9, 0) is tracked now, while a group of two also names (9, 1), which was never uploaded.
  send(UnusedValueAdded{VarIdent{9}, group_value(1)});
  MV_EXPECT_STOP(send(UnusedValueRemoved{VarIdent{9}, group_value(2)}),
                 "Gpu mesh ID was not tracked");
}

TEST_F(SceneBookkeepingTest, ClearingReleasesEveryMeshButTheGroundPlane) {
  send(UnusedValueAdded{VarIdent{0}, group_value(3)});
  send(UsedValueAdded{VarIdent{1}, mesh_value(box_mesh(glm::vec3(1.0f)))});
  const GpuMeshId ground_plane = *scene().ground_plane_gpu_mesh_id;
  clear_scene_meshes(scene(), gpu());
  EXPECT_TRUE(scene().scene_meshes.empty());
  EXPECT_TRUE(scene().gpu_meshes.empty());
  // Three group members and one single mesh are released, which leaves the ground plane alone.
  EXPECT_EQ(held_mesh_count(), 1u);
  EXPECT_TRUE(gpu().has_scene_mesh(ground_plane));
}

// --- Scene box and ground plane ---

struct RefitCase {
  const char* name;
  std::vector<std::pair<bool, mesh::SharedMesh>> meshes;  // (used, mesh) per variable
  // Sent with the InterpretFinished event only; the additions before it use the default of true.
  bool draw_used_geometry;
  mesh::BoundingBoxF scene_box;
  // The expected side is 100 times the diagonal of scene_box, but at least 1000.
  float side;
};

TEST_F(SceneBookkeepingTest, FinishedRunRefitsSceneBoxAndGroundPlane) {
  // A cube's diagonal is its edge times the square root of 3: edge 40 gives about 69.28 and a side
  // of about 6928, while edge 1 gives 1.73 and falls back to 1000.
  const float sqrt3 = std::sqrt(3.0f);
  const RefitCase cases[] = {
      {"nothing drawn", {}, true, {glm::vec3(-1), glm::vec3(1)}, 1000.0f},
      // Diagonal 50: 100 × 50.
      {"diagonal 50", {{false, flat_mesh(30, 40)}}, true, {{-15, -20, 0}, {15, 20, 0}}, 5000.0f},
      // Diagonal 10: 100 × 10 is below the floor.
      {"diagonal 10", {{false, flat_mesh(6, 8)}}, true, {{-3, -4, 0}, {3, 4, 0}}, 1000.0f},
      {"big box",
       {{false, box_mesh(glm::vec3(40.0f))}},
       true,
       {glm::vec3(-20), glm::vec3(20)},
       100.0f * 40.0f * sqrt3},
      // The square stays centred on the origin, wherever the scene is.
      {"far small box",
       {{false, box_mesh(glm::vec3(2.0f), {500, 0, 0})}},
       true,
       {{499, -1, -1}, {501, 1, 1}},
       1000.0f},
      {"used mesh counted while drawn",
       {{false, box_mesh(glm::vec3(1.0f))}, {true, box_mesh(glm::vec3(40.0f))}},
       true,
       {glm::vec3(-20), glm::vec3(20)},
       100.0f * 40.0f * sqrt3},
      {"used mesh ignored while not drawn",
       {{false, box_mesh(glm::vec3(1.0f))}, {true, box_mesh(glm::vec3(40.0f))}},
       false,
       {glm::vec3(-0.5f), glm::vec3(0.5f)},
       1000.0f},
      {"only used meshes, not drawn",
       {{true, box_mesh(glm::vec3(40.0f))}},
       false,
       {glm::vec3(-1), glm::vec3(1)},
       1000.0f},
  };
  for (const RefitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one scene and number their variables from 0 again, so meshes of the previous
    // row would clash with the new keys and widen the box. The ground plane survives the clearing,
    // which the lines below rely on.
    clear_scene_meshes(scene(), gpu());
    uint64_t var = 0;
    for (const auto& [used, mesh] : c.meshes) {
      if (used)
        send(UsedValueAdded{VarIdent{var++}, mesh_value(mesh)});
      else
        send(UnusedValueAdded{VarIdent{var++}, mesh_value(mesh)});
    }
    // Read before the run ends, because the refit replaces the id in the scene.
    const GpuMeshId old_ground_plane = *scene().ground_plane_gpu_mesh_id;
    send(InterpretFinished{}, c.draw_used_geometry);

    expect_box_near(scene().scene_box, c.scene_box, 1e-5f);
    expect_ground_plane(scene(), c.side);
    // Rebuilt and uploaded again on every finished run; the old copy is released.
    EXPECT_NE(*scene().ground_plane_gpu_mesh_id, old_ground_plane);
    EXPECT_FALSE(gpu().has_scene_mesh(old_ground_plane));
    expect_consistent();
  }
}

TEST_F(SceneBookkeepingTest, RefitWithoutGroundPlaneStops) {
  // Drops only the scene's record of the id. The refit must then stop, not quietly create another
  // plane.
  scene().ground_plane_gpu_mesh_id.reset();
  MV_EXPECT_STOP(refit_scene_bounds(scene(), gpu(), true), "Ground plane must always be present");
}

// --- Notifications ---

TEST_F(SceneBookkeepingTest, RunOutcomesAreNotifiedWithTheFrameTime) {
  send(InterpretFinished{});
  send(InterpretFailed{"Use of an undeclared function <func 77> on input 1"});
  // Guards the two index accesses below. The queue keeps the order of the events, so the success
  // comes first.
  ASSERT_EQ(notifications_.queue().size(), 2u);
  const ui::Notification& success = notifications_.queue()[0];
  EXPECT_EQ(success.text, "Execution of the Operation pipeline finished successfully.");
  EXPECT_EQ(success.level, NotificationLevel::Info);
  // The five seconds count from the frame time in the context, so the comparison needs no
  // tolerance.
  EXPECT_EQ(success.expires_at, frame_time_ + 5s);
  const ui::Notification& failure = notifications_.queue()[1];
  EXPECT_EQ(failure.text,
            "Execution of the Operation pipeline finished with error: Use of an undeclared "
            "function <func 77> on input 1");
  EXPECT_EQ(failure.level, NotificationLevel::Error);
  EXPECT_EQ(failure.expires_at, frame_time_ + 5s);
}

TEST_F(SceneBookkeepingTest, FailedRunChangesNeitherMeshesNorGroundPlane) {
  send(UnusedValueAdded{VarIdent{0}, mesh_value(box_mesh(glm::vec3(30.0f)))});
  send(UsedValueAdded{VarIdent{1}, group_value(2)});
  // A good run first moves the bounds away from their starting values: the box of edge 30 gives a
  // side of about 5196. A failed run that reset them to the defaults would therefore be noticed.
  send(InterpretFinished{});
  // Drops the success message, so the failure has to be the only entry later.
  notifications_ = ui::Notifications();

  const auto keys_before = keys();
  std::vector<std::pair<SceneMeshKey, GpuMeshId>> ids_before;
  for (const auto& [k, entry] : scene().gpu_meshes)
    ids_before.push_back({k, entry.id});
  // These are copies, so they keep the old state while the event is handled.
  const GpuMeshId ground_plane = *scene().ground_plane_gpu_mesh_id;
  const mesh::BoundingBoxF scene_box = scene().scene_box;
  const mesh::BoundingBoxF ground_plane_box = scene().ground_plane_box;

  send(InterpretFailed{"Boom"});
  EXPECT_EQ(keys(), keys_before);
  for (const auto& [k, id] : ids_before)
    EXPECT_EQ(scene().gpu_meshes.at(k).id, id);
  EXPECT_EQ(*scene().ground_plane_gpu_mesh_id, ground_plane);
  EXPECT_EQ(scene().scene_box, scene_box);
  EXPECT_EQ(scene().ground_plane_box, ground_plane_box);
  ASSERT_EQ(notifications_.queue().size(), 1u);
  EXPECT_EQ(notifications_.queue()[0].text,
            "Execution of the Operation pipeline finished with error: Boom");
  EXPECT_EQ(notifications_.queue()[0].level, NotificationLevel::Error);
  expect_consistent();
}

// --- With a real session ---

using session::Session;
using namespace session::testing_support;

// Polls until an interpretation ends, handing every event to the bookkeeping; returns the
// events' texts.
std::vector<std::string> run_into_scene(Session& session, SceneState& scene,
                                        const SceneEventContext& context) {
  // Starts the run; its results arrive only through the handler given to poll, so the scene
  // changes on this thread while poll is running.
  session.interpret();
  std::vector<std::string> events;
  bool ended = false;
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!ended) {
    session.poll(context.frame_time, [&](SessionEvent event) {
      // The text is taken before the event is moved into the bookkeeping below.
      events.push_back(session::to_string(event));
      // Once true it stays true, even if the same poll delivers more events after the end.
      ended = ended || ends_a_run(event);
      on_session_event(scene, context, std::move(event));
    });
    // A run that never ends becomes a test failure instead of a hang.
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "no end of an interpretation before the deadline";
      break;
    }
    std::this_thread::sleep_for(1ms);
  }
  return events;
}

TEST_F(SceneBookkeepingTest, SessionRunsKeepTheSceneInStep) {
  Session session = Session::new_session();
  const session::TimePoint t = frame_time_;
  // 0: a unit box; 1: it moved up by 2; 2: both joined; 3: the joined mesh split again.
  session.push_prog_stmt(t, box(0));
  session.push_prog_stmt(t, moved(1, 0, 2.0f));
  run_into_scene(session, scene(), context());

  EXPECT_EQ(keys(), (std::set<std::pair<uint64_t, uint64_t>>{{0, 0}, {1, 0}}));
  // Statement 1 takes variable 0 as input, so 0 counts as used; nothing takes 1.
  EXPECT_TRUE(scene().scene_meshes.at(key(0)).used);
  EXPECT_FALSE(scene().scene_meshes.at(key(1)).used);
  EXPECT_EQ(scene().scene_meshes.at(key(1)).mesh.get(),
            session.unused_values().at(VarIdent{1}).get_shared_mesh().get());
  // Box 0 covers z from -0.5 to 0.5 and the moved one from 1.5 to 2.5. The used box is drawn by
  // default, so both count and the union reaches from -0.5 to 2.5.
  expect_box_near(scene().scene_box, {glm::vec3(-0.5f), {0.5f, 0.5f, 2.5f}}, 1e-5f);
  expect_ground_plane(scene(), 1000.0f);
  ASSERT_EQ(notifications_.queue().size(), 1u);
  EXPECT_EQ(notifications_.queue().back().text,
            "Execution of the Operation pipeline finished successfully.");
  expect_consistent();

  // The join takes 0 and 1, so 1 changes from unused to used. Splitting the result gives variable
  // 3 two members, which makes five keys in all.
  session.push_prog_stmt(t,
                         make_stmt(2, join_meshes_id, {var(0), var(1), flag(false), flag(false)}));
  session.push_prog_stmt(t, make_stmt(3, disjoint_mesh_id, {var(2), flag(false)}));
  run_into_scene(session, scene(), context());
  EXPECT_EQ(keys(),
            (std::set<std::pair<uint64_t, uint64_t>>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}}));
  EXPECT_TRUE(scene().scene_meshes.at(key(1)).used);
  EXPECT_TRUE(scene().scene_meshes.at(key(2)).used);
  EXPECT_FALSE(scene().scene_meshes.at(key(3, 0)).used);
  EXPECT_FALSE(scene().scene_meshes.at(key(3, 1)).used);
  // Nothing takes 3 as input, so its value is found among the unused ones.
  const MeshArray& parts = session.unused_values().at(VarIdent{3}).get_mesh_array();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(scene().scene_meshes.at(key(3, 1)).mesh.get(), parts[1].get());
  expect_consistent();

  // A re-run of the same program reproduces every value: nothing is uploaded again, only
  // the ground plane.
  std::vector<std::pair<SceneMeshKey, GpuMeshId>> ids_before;
  for (const auto& [k, entry] : scene().gpu_meshes)
    ids_before.push_back({k, entry.id});
  const GpuMeshId ground_plane = *scene().ground_plane_gpu_mesh_id;
  // The end of the run is the only event: no value was removed or added, which is why the ids
  // below must be unchanged.
  EXPECT_EQ(run_into_scene(session, scene(), context()),
            std::vector<std::string>{"InterpretFinished"});
  for (const auto& [k, id] : ids_before)
    EXPECT_EQ(scene().gpu_meshes.at(k).id, id);
  EXPECT_NE(*scene().ground_plane_gpu_mesh_id, ground_plane);
  expect_consistent();

  // A failing run keeps the last good scene.
  session.set_prog_stmt_at(t, 3, make_stmt(3, 999999, {}));
  run_into_scene(session, scene(), context());
  ASSERT_TRUE(session.last_error().has_value());
  EXPECT_EQ(notifications_.queue().back().level, NotificationLevel::Error);
  EXPECT_EQ(notifications_.queue().back().text,
            "Execution of the Operation pipeline finished with error: " +
                to_string(*session.last_error()));
  for (const auto& [k, id] : ids_before)
    EXPECT_EQ(scene().gpu_meshes.at(k).id, id);
  expect_consistent();

  // Removing the failing statement and the join shows the moved box again.
  session.pop_prog_stmt(t);
  session.pop_prog_stmt(t);
  run_into_scene(session, scene(), context());
  EXPECT_EQ(keys(), (std::set<std::pair<uint64_t, uint64_t>>{{0, 0}, {1, 0}}));
  EXPECT_FALSE(scene().scene_meshes.at(key(1)).used);
  for (const auto& [k, id] : ids_before) {
    // Variables 2 and 3 are gone, and 1 went from used back to unused, which removes it and
    // uploads it again under a new id. Variable 0 is left out, as the move still takes it.
    if (k.var_ident.value >= 1) {
      EXPECT_FALSE(gpu().has_scene_mesh(id)) << k.var_ident.value << " " << k.member_index;
    }
  }
  expect_consistent();

  // The recorded ids draw: the renderer checks every id it is given.
  std::vector<SceneGpuMesh> meshes;
  // Collects used and unused meshes alike, here variables 0 and 1.
  collect_scene_gpu_meshes(scene().gpu_meshes, meshes);
  ASSERT_EQ(meshes.size(), 2u);
  const renderer::OffscreenRenderTargetId target = gpu().add_offscreen_render_target(16, 16);
  renderer::RendererCommandBuffer frame = gpu().begin_frame({0, 0, 0, 1});
  frame.draw_shaded_to_target(target, meshes, true);
  frame.draw_ground_plane(scene().ground_plane_gpu_mesh_id);
  frame.submit();
  // The target is removed only after the frame that draws into it has been submitted. Validation
  // messages from this drawing surface in TearDown.
  gpu().remove_offscreen_render_target(target);
}

}  // namespace
}  // namespace morvex

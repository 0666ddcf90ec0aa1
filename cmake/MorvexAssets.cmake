# Shaders and pictures embedded into the renderer and the application.
# mv_add_renderer_assets(target) and mv_add_app_assets(target) are called by the top level.

function(mv_add_renderer_assets target)
  set(shaders ${CMAKE_SOURCE_DIR}/src/renderer/shaders)
  mv_compile_shader(${target} mv_shader_blit_vert ${shaders}/blit.vert)
  mv_compile_shader(${target} mv_shader_blit_frag ${shaders}/blit.frag)
  mv_compile_shader(${target} mv_shader_imgui_vert ${shaders}/imgui.vert)
  mv_compile_shader(${target} mv_shader_imgui_frag ${shaders}/imgui.frag)
  mv_compile_shader(${target} mv_shader_scene_vert ${shaders}/scene.vert)
  mv_compile_shader(${target} mv_shader_scene_frag ${shaders}/scene.frag)
  mv_compile_shader(${target} mv_shader_shadow_vert ${shaders}/shadow.vert)

  # The matcap picture is drawn by a generator at build time and embedded as PNG.
  if(NOT TARGET mv_matcap_generator)
    add_executable(mv_matcap_generator ${CMAKE_SOURCE_DIR}/tools/matcap_generator.cpp)
  endif()
  set(matcap_png ${CMAKE_CURRENT_BINARY_DIR}/generated/matcap.png)
  add_custom_command(
    OUTPUT ${matcap_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
    COMMAND mv_matcap_generator ${matcap_png}
    DEPENDS mv_matcap_generator
    COMMENT "Drawing the matcap picture"
    VERBATIM)
  mv_embed_file(${target} mv_matcap_png ${matcap_png})

  # What only the renderer tests use: their own shaders, and GLFW for their windows. The test
  # folder links mv_test_extra_renderer when it exists.
  if(MV_BUILD_TESTS)
    set(test_shaders ${CMAKE_SOURCE_DIR}/tests/renderer/shaders)
    add_library(mv_test_extra_renderer STATIC ${CMAKE_SOURCE_DIR}/src/empty.cpp)
    mv_compile_shader(mv_test_extra_renderer mv_test_shader_depth_only_vert
                      ${test_shaders}/depth_only.vert)
    mv_compile_shader(mv_test_extra_renderer mv_test_shader_shadow_compare_frag
                      ${test_shaders}/shadow_compare.frag)
    target_link_libraries(mv_test_extra_renderer PUBLIC PkgConfig::GLFW)
  endif()
endfunction()

function(mv_add_app_assets target)
  # The user interface fonts.
  set(fonts ${CMAKE_SOURCE_DIR}/resources/fonts)
  mv_embed_file(${target} mv_font_space_mono_regular ${fonts}/SpaceMono-Regular.ttf)
  mv_embed_file(${target} mv_font_space_mono_bold ${fonts}/SpaceMono-Bold.ttf)
endfunction()

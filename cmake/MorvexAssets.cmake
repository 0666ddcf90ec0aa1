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
  # The stored pictures (icon, "About" illustration and logo strips, logo) are drawn by a
  # generator at build time and embedded.
  set(pictures ${CMAKE_CURRENT_BINARY_DIR}/generated/pictures)
  set(picture_names icon.bmp icon.ico about_illustration.png about_logo_funky.png about_logo_dark.png
                    logo.png)
  list(TRANSFORM picture_names PREPEND ${pictures}/ OUTPUT_VARIABLE picture_files)
  add_custom_command(
    OUTPUT ${picture_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pictures}
    COMMAND mv_picture_generator ${pictures}
    DEPENDS mv_picture_generator
    COMMENT "Drawing the stored pictures"
    VERBATIM)
  mv_embed_file(${target} mv_picture_icon_bmp ${pictures}/icon.bmp)
  mv_embed_file(${target} mv_picture_about_illustration_png ${pictures}/about_illustration.png)
  mv_embed_file(${target} mv_picture_about_logo_funky_png ${pictures}/about_logo_funky.png)
  mv_embed_file(${target} mv_picture_about_logo_dark_png ${pictures}/about_logo_dark.png)
  mv_embed_file(${target} mv_picture_logo_png ${pictures}/logo.png)

  # The end-to-end tests of tests/main start the morvex program and talk to its window through
  # Xlib. The test folder links mv_test_extra_main when it exists.
  if(MV_BUILD_TESTS AND NOT WIN32)
    pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
    add_library(mv_test_extra_main STATIC ${CMAKE_SOURCE_DIR}/src/empty.cpp)
    target_link_libraries(mv_test_extra_main PUBLIC PkgConfig::X11)
    target_compile_definitions(mv_test_extra_main
                               PUBLIC MV_MORVEX_EXECUTABLE="$<TARGET_FILE:morvex>")
    add_dependencies(mv_test_extra_main morvex)
  endif()
endfunction()

# The Windows executable's resources: the icon (drawn with the stored pictures by
# mv_add_app_assets), shown by Explorer and the task bar. A desktop program, so no console.
function(mv_add_windows_resources target)
  set(icon ${CMAKE_CURRENT_BINARY_DIR}/generated/pictures/icon.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}.rc)
  file(WRITE ${rc} "1 ICON \"${icon}\"\n")
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${icon})
  target_sources(${target} PRIVATE ${rc})
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()

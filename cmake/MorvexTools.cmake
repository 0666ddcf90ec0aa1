# The generators that run during the build: mv_embed (files as byte arrays), the matcap and
# the stored-picture generators. A cross-build cannot run its own executables, so it imports
# them from a build for this machine (configured with MV_TOOLS_ONLY=ON) in MV_HOST_TOOLS_DIR.

if(TARGET mv_embed)
  return()
endif()

set(MV_TOOL_NAMES mv_embed mv_matcap_generator mv_picture_generator)

if(CMAKE_CROSSCOMPILING)
  set(MV_HOST_TOOLS_DIR "" CACHE PATH "Build folder of the generators for the build machine")
  foreach(tool IN LISTS MV_TOOL_NAMES)
    if(NOT EXISTS ${MV_HOST_TOOLS_DIR}/${tool})
      message(FATAL_ERROR "A cross-build needs ${tool} built for this machine in MV_HOST_TOOLS_DIR")
    endif()
    add_executable(${tool} IMPORTED GLOBAL)
    set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${MV_HOST_TOOLS_DIR}/${tool})
  endforeach()
  return()
endif()

add_executable(mv_embed ${CMAKE_SOURCE_DIR}/tools/embed.cpp)
add_executable(mv_matcap_generator ${CMAKE_SOURCE_DIR}/tools/matcap_generator.cpp)
add_executable(mv_picture_generator ${CMAKE_SOURCE_DIR}/tools/picture_generator.cpp)
# Optimised in every build type: drawing the pictures unoptimised takes half a minute.
target_compile_options(mv_picture_generator PRIVATE -O2)

# Third-party libraries of the Windows build, from the prefix that scripts/windows.sh builds
# (MV_WINDOWS_DEPS): the same target names as the Linux build's find_package and pkg-config
# results, so the rest of the build does not tell the two apart.

if(NOT IS_DIRECTORY "${MV_WINDOWS_DEPS}/include")
  message(FATAL_ERROR "MV_WINDOWS_DEPS (${MV_WINDOWS_DEPS}) holds no Windows libraries")
endif()
set(MV_WINDOWS_INCLUDE ${MV_WINDOWS_DEPS}/include)
set(MV_WINDOWS_LIB ${MV_WINDOWS_DEPS}/lib)

# Header-only: GLM, fmt (in header-only mode), stb, tinyobjloader, concurrentqueue.
add_library(glm::glm INTERFACE IMPORTED)
target_include_directories(glm::glm INTERFACE ${MV_WINDOWS_INCLUDE})
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt INTERFACE ${MV_WINDOWS_INCLUDE})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)
# spdlog compiled (as on Linux), so that its headers bring no windows.h along.
add_library(spdlog::spdlog STATIC IMPORTED)
set_target_properties(spdlog::spdlog PROPERTIES IMPORTED_LOCATION ${MV_WINDOWS_LIB}/libspdlog.a)
target_compile_definitions(spdlog::spdlog INTERFACE SPDLOG_COMPILED_LIB SPDLOG_FMT_EXTERNAL)
target_link_libraries(spdlog::spdlog INTERFACE fmt::fmt)

# stb's headers, with the code that Linux has in libstb.so.
add_library(PkgConfig::STB STATIC IMPORTED)
set_target_properties(PkgConfig::STB PROPERTIES IMPORTED_LOCATION ${MV_WINDOWS_LIB}/libstb_impl.a)
target_include_directories(PkgConfig::STB INTERFACE ${MV_WINDOWS_INCLUDE}
                           ${MV_WINDOWS_INCLUDE}/stb)

# xxHash header-only: XXH3 inlined where it is used.
add_library(PkgConfig::XXHASH INTERFACE IMPORTED)
target_include_directories(PkgConfig::XXHASH INTERFACE ${MV_WINDOWS_INCLUDE})
target_compile_definitions(PkgConfig::XXHASH INTERFACE XXH_INLINE_ALL)

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# Vulkan through Wine's (or Windows') vulkan-1.dll.
add_library(Vulkan::Vulkan STATIC IMPORTED)
set_target_properties(Vulkan::Vulkan PROPERTIES IMPORTED_LOCATION ${MV_WINDOWS_LIB}/libvulkan-1.a)
target_include_directories(Vulkan::Vulkan INTERFACE ${MV_WINDOWS_INCLUDE})

add_library(PkgConfig::GLFW STATIC IMPORTED)
set_target_properties(PkgConfig::GLFW PROPERTIES IMPORTED_LOCATION ${MV_WINDOWS_LIB}/libglfw3.a)
target_include_directories(PkgConfig::GLFW INTERFACE ${MV_WINDOWS_INCLUDE})
target_link_libraries(PkgConfig::GLFW INTERFACE gdi32)

add_library(PkgConfig::IMGUI STATIC IMPORTED)
set_target_properties(PkgConfig::IMGUI PROPERTIES IMPORTED_LOCATION ${MV_WINDOWS_LIB}/libimgui.a)
target_include_directories(PkgConfig::IMGUI INTERFACE ${MV_WINDOWS_INCLUDE}/imgui)
target_link_libraries(PkgConfig::IMGUI INTERFACE PkgConfig::STB)

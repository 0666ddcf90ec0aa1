# The Windows build: MinGW-w64 cross-compilers here, Wine to run what they make. Sourced by
# scripts/test and scripts/run after common.sh.
#
#   build/windows-cache   third-party sources (Debian source packages) and their Windows builds;
#                         kept between runs, rebuilt when the recipe below changes
#   build/windows-tools   the build-time generators, built for this machine
#   build/windows         Morvex for Windows (morvex.exe and the test programs)
#   build/windows/wine    the Wine prefix of the tests (made fresh for every run)
#   build/windows-release scripts/run --windows: Release morvex.exe, and its Wine prefix in wine/

MV_WIN_CACHE="$MV_ROOT/build/windows-cache"
MV_WIN_DEPS="$MV_WIN_CACHE/prefix"
MV_WIN_TOOLS="$MV_ROOT/build/windows-tools"
MV_WIN_BUILD="$MV_ROOT/build/windows"
MV_WIN_HOST=x86_64-w64-mingw32
MV_WIN_CC="$MV_WIN_HOST-gcc-posix"
MV_WIN_CXX="$MV_WIN_HOST-g++-posix"
MV_WINE=/usr/lib/wine/wine64
MV_WINE_DLLS=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
# Bump when the third-party recipe changes, so that cached builds are made again.
MV_WIN_DEPS_RECIPE=4

# Wine's settings for every run: a prefix of our own (default the test prefix), no debug
# chatter, no install prompts for .NET or Gecko (there is no network to fetch them).
mv_windows_env() {
  export WINEPREFIX="${1:-$MV_WIN_BUILD/wine}"
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

# Makes the Wine prefix of mv_windows_env (about 15 s). On a bare X server Wine's managed
# windows take two seconds to close, so windows are unmanaged. A program that crashes ends at
# once with its exception code: Wine's debugger, which it would start, stops short of its
# report and waits for ever, holding the test's output open.
mv_windows_make_prefix() {
  mkdir -p "$WINEPREFIX"
  mv_log "Making a Wine prefix ($WINEPREFIX)"
  "$MV_WINE" wineboot -i >/dev/null 2>&1
  "$MV_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  "$MV_WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /d '' /f >/dev/null 2>&1
  wineserver -w
}

# A new test prefix for this run, so that nothing of an earlier run is found.
mv_windows_fresh_prefix() {
  mv_windows_env
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  mv_windows_make_prefix
}

mv_windows_stop_wine() {
  wineserver -k 2>/dev/null || true
}

# Fetches a Debian source package into $MV_WIN_CACHE/src/<name> (unpacked, patches applied),
# through a private apt state: deb-src entries for the system's own Debian archive.
mv_windows_fetch_source() {
  local package="$1" name="$2"
  local apt="$MV_WIN_CACHE/apt"
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=/nonexistent"
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1
              -o APT::Sandbox::User=root -qq)
  if [ ! -f "$apt/lists/.updated" ]; then
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
    local uri suite
    uri=$(grep -h -m1 '^URIs:' /etc/apt/sources.list.d/debian.sources 2>/dev/null | awk '{print $2}')
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    echo "deb-src ${uri:-http://deb.debian.org/debian} $suite main" >"$apt/sources.list"
    apt-get "${opts[@]}" update >/dev/null
    touch "$apt/lists/.updated"
  fi
  rm -rf "$MV_WIN_CACHE/src/$name" "$MV_WIN_CACHE/download/$package"
  mkdir -p "$MV_WIN_CACHE/download/$package" "$MV_WIN_CACHE/src"
  (cd "$MV_WIN_CACHE/download/$package" && apt-get "${opts[@]}" source --download-only "$package" >/dev/null 2>&1)
  # apt checked the files against the signed archive index; dpkg-source would only warn that
  # it has no keyring to check the .dsc signature again.
  dpkg-source -x "$MV_WIN_CACHE/download/$package"/*.dsc "$MV_WIN_CACHE/src/$name" >/dev/null 2>&1
}

# GLFW, static, from Debian's source package.
mv_windows_build_glfw() {
  mv_windows_fetch_source glfw3 glfw
  cmake -S "$MV_WIN_CACHE/src/glfw" -B "$MV_WIN_CACHE/build/glfw" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$MV_ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$MV_WIN_DEPS" -DBUILD_SHARED_LIBS=OFF -DGLFW_BUILD_EXAMPLES=OFF \
    -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF >/dev/null
  cmake --build "$MV_WIN_CACHE/build/glfw" -j "$MV_JOBS" --target install >/dev/null
}

# Dear ImGui with Debian's settings (its Makefile's sources and defines: stb's rectangle packer
# and TrueType rasteriser from the stb headers, their code in libstb_impl.a below).
mv_windows_build_imgui() {
  mv_windows_fetch_source imgui imgui
  local src="$MV_WIN_CACHE/src/imgui" out="$MV_WIN_CACHE/build/imgui"
  rm -rf "$out"
  mkdir -p "$out" "$MV_WIN_DEPS/include/imgui/backends" "$MV_WIN_DEPS/lib"
  local file objects=() pids=() pid
  for file in imgui.cpp imgui_demo.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp \
      misc/cpp/imgui_stdlib.cpp backends/imgui_impl_glfw.cpp backends/imgui_impl_vulkan.cpp; do
    local object="$out/$(basename "$file" .cpp).o"
    "$MV_WIN_CXX" -O2 -std=c++17 -I"$src" -I"$MV_WIN_DEPS/include" \
      -DIMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION '-DIMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>' \
      -DIMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION '-DIMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>' \
      -c "$src/$file" -o "$object" &
    pids+=($!)
    objects+=("$object")
    if [ ${#pids[@]} -ge "$MV_JOBS" ]; then
      for pid in "${pids[@]}"; do wait "$pid"; done
      pids=()
    fi
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  "$MV_WIN_HOST-ar" rcs "$MV_WIN_DEPS/lib/libimgui.a" "${objects[@]}"
  cp "$src"/*.h "$src"/misc/cpp/*.h "$MV_WIN_DEPS/include/imgui/"
  cp "$src"/backends/*.h "$MV_WIN_DEPS/include/imgui/backends/"
}

# The stb code that libstb.so holds on Linux and the Windows build needs: ImGui's rectangle
# packer and TrueType rasteriser, and the image decoder. One object each, so that a program
# with its own copy of one of them links only the others. The rasteriser sees the packer's
# header first, as in libstb.so: alone it packs with a small packer of its own whose context
# differs, and ImGui, which hands that context on to stbrp_pack_rects, would divide by zero.
mv_windows_build_stb() {
  local out="$MV_WIN_CACHE/build/stb"
  mkdir -p "$out" "$MV_WIN_DEPS/lib"
  local name objects=()
  for name in rect_pack truetype image; do
    {
      [ "$name" = truetype ] && echo '#include <stb/stb_rect_pack.h>'
      printf '#define STB_%s_IMPLEMENTATION\n#include <stb/stb_%s.h>\n' \
        "$(echo "$name" | tr a-z A-Z)" "$name"
    } >"$out/stb_$name.c"
    "$MV_WIN_CC" -O2 -I"$MV_WIN_DEPS/include" -c "$out/stb_$name.c" -o "$out/stb_$name.o"
    objects+=("$out/stb_$name.o")
  done
  "$MV_WIN_HOST-ar" rcs "$MV_WIN_DEPS/lib/libstb_impl.a" "${objects[@]}"
}

# spdlog as a compiled library, as Debian builds it: one translation unit with the
# implementation headers, as spdlog's own src/ files do. Users then include no windows.h
# through spdlog (its macros such as CreateFile would rename our names).
mv_windows_build_spdlog() {
  local out="$MV_WIN_CACHE/build/spdlog"
  mkdir -p "$out" "$MV_WIN_DEPS/lib"
  cat >"$out/spdlog_impl.cpp" <<'EOF'
#include <spdlog/async.h>
#include <spdlog/spdlog-inl.h>
#include <spdlog/common-inl.h>
#include <spdlog/details/backtracer-inl.h>
#include <spdlog/details/registry-inl.h>
#include <spdlog/details/os-inl.h>
#include <spdlog/pattern_formatter-inl.h>
#include <spdlog/details/log_msg-inl.h>
#include <spdlog/details/log_msg_buffer-inl.h>
#include <spdlog/details/periodic_worker-inl.h>
#include <spdlog/details/thread_pool-inl.h>
#include <spdlog/details/file_helper-inl.h>
#include <spdlog/logger-inl.h>
#include <spdlog/async_logger-inl.h>
#include <spdlog/sinks/sink-inl.h>
#include <spdlog/sinks/base_sink-inl.h>
#include <spdlog/details/null_mutex.h>
#include <mutex>
template SPDLOG_API spdlog::logger::logger(std::string name, sinks_init_list::iterator begin,
                                           sinks_init_list::iterator end);
template class SPDLOG_API spdlog::sinks::base_sink<std::mutex>;
template class SPDLOG_API spdlog::sinks::base_sink<spdlog::details::null_mutex>;
#include <spdlog/sinks/wincolor_sink-inl.h>
template class SPDLOG_API spdlog::sinks::wincolor_sink<spdlog::details::console_mutex>;
template class SPDLOG_API spdlog::sinks::wincolor_sink<spdlog::details::console_nullmutex>;
template class SPDLOG_API spdlog::sinks::wincolor_stdout_sink<spdlog::details::console_mutex>;
template class SPDLOG_API spdlog::sinks::wincolor_stdout_sink<spdlog::details::console_nullmutex>;
template class SPDLOG_API spdlog::sinks::wincolor_stderr_sink<spdlog::details::console_mutex>;
template class SPDLOG_API spdlog::sinks::wincolor_stderr_sink<spdlog::details::console_nullmutex>;
EOF
  "$MV_WIN_CXX" -O2 -std=c++20 -I"$MV_WIN_DEPS/include" -DSPDLOG_COMPILED_LIB -DSPDLOG_FMT_EXTERNAL \
    -DFMT_HEADER_ONLY -c "$out/spdlog_impl.cpp" -o "$out/spdlog_impl.o"
  "$MV_WIN_HOST-ar" rcs "$MV_WIN_DEPS/lib/libspdlog.a" "$out/spdlog_impl.o"
}

# GoogleTest from the sources that libgtest-dev ships.
mv_windows_build_gtest() {
  cmake -S /usr/src/googletest -B "$MV_WIN_CACHE/build/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$MV_ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$MV_WIN_DEPS" -DBUILD_SHARED_LIBS=OFF >/dev/null
  cmake --build "$MV_WIN_CACHE/build/googletest" -j "$MV_JOBS" --target install >/dev/null
}

# An import library for Wine's vulkan-1.dll, made from the DLL's export table.
mv_windows_build_vulkan_import() {
  local out="$MV_WIN_CACHE/build/vulkan"
  mkdir -p "$out" "$MV_WIN_DEPS/lib"
  {
    echo "LIBRARY vulkan-1.dll"
    echo "EXPORTS"
    "$MV_WIN_HOST-objdump" -p "$MV_WINE_DLLS/vulkan-1.dll" |
      sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p'
  } >"$out/vulkan-1.def"
  "$MV_WIN_HOST-dlltool" -d "$out/vulkan-1.def" -l "$MV_WIN_DEPS/lib/libvulkan-1.a"
}

# Header-only libraries come from this machine's Debian -dev packages, linked one by one into
# the prefix (never all of /usr/include, which holds the Linux C library's headers).
mv_windows_link_headers() {
  mkdir -p "$MV_WIN_DEPS/include"
  local name
  for name in glm fmt spdlog concurrentqueue stb vulkan vk_video tiny_obj_loader.h xxhash.h; do
    ln -sfn "/usr/include/$name" "$MV_WIN_DEPS/include/$name"
  done
}

# Builds the third-party prefix unless the cache holds this recipe's build already.
mv_windows_deps() {
  local stamp="$MV_WIN_DEPS/.recipe"
  if [ "$(cat "$stamp" 2>/dev/null)" = "$MV_WIN_DEPS_RECIPE" ]; then
    return 0
  fi
  mv_log "Building the third-party libraries for Windows ($MV_WIN_CACHE)"
  rm -rf "$MV_WIN_DEPS" "$MV_WIN_CACHE/build"
  mv_windows_link_headers
  mv_windows_build_stb
  mv_windows_build_spdlog
  mv_windows_build_vulkan_import
  mv_windows_build_glfw
  mv_windows_build_imgui
  mv_windows_build_gtest
  echo "$MV_WIN_DEPS_RECIPE" >"$stamp"
}

# The generators that run during the build (embedding, pictures), built for this machine.
mv_windows_host_tools() {
  mv_build "$MV_WIN_TOOLS" -DCMAKE_BUILD_TYPE=Release -DMV_TOOLS_ONLY=ON
}

# Everything for Windows: third-party prefix, host tools, then build/windows. Extra arguments
# go to the configure step.
mv_windows_build() {
  mv_windows_deps
  mv_windows_host_tools
  mv_windows_env
  mv_build "$MV_WIN_BUILD" -DCMAKE_TOOLCHAIN_FILE="$MV_ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DMV_WINDOWS_DEPS="$MV_WIN_DEPS" -DMV_HOST_TOOLS_DIR="$MV_WIN_TOOLS" "$@"
}

# Lavapipe through Wine's vulkan-1.dll with the Khronos validation layer, as the Linux tests
# run. Wine hides VK_* variables from Windows programs, so the prefix's own environment names
# the layer too: the program then knows that the host's loader runs it.
mv_windows_validation_env() {
  export VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation
  export VK_LAYER_ENABLES=VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT
  "$MV_WINE" reg add 'HKCU\Environment' /v VK_INSTANCE_LAYERS /d "$VK_INSTANCE_LAYERS" /f >/dev/null 2>&1
}

# Keeps the prefix's wineserver running until mv_windows_stop_wine. Otherwise it ends whenever
# no program is left, and a test program that starts just then loses its connection to it.
# Its first program also starts Wine's services, which keep that program's output open: that
# first program is a silent one, so that no test program's output stays open after it ends.
mv_windows_keep_server() {
  (wineserver -p >/dev/null 2>&1 &)
  "$MV_WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# Starts morvex.exe ($1) on $DISPLAY, waits for its window, clicks "Create Box", saves a
# picture to $2 once it has drawn, asks the window to close (Alt+F4), answers "Discard
# changes" in the "Unsaved changes" question that the box brings up, and expects exit code 0
# within a minute. The clicks are where the windows lie on a 1920 x 1080 screen (the Xvfb of
# mv_ensure_display). MV_RUN_SECONDS (default 5) is how long it draws before the picture.
mv_windows_run_once() {
  local exe="$1" shot="$2" log="$3"
  "$MV_WINE" "$exe" >"$log" 2>&1 &
  local pid=$!
  local window
  window=$(timeout 90 xdotool search --sync --name '^Morvex' 2>/dev/null | head -1) || true
  if [ -z "$window" ]; then
    mv_log "morvex.exe showed no window within 90 s (output: $log)"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return 1
  fi
  sleep "${MV_RUN_SECONDS:-5}"
  xdotool mousemove 212 823 click 1 2>/dev/null || true
  sleep "${MV_RUN_SECONDS:-5}"
  import -window root "$shot"
  xdotool windowfocus "$window" key --window "$window" alt+F4 2>/dev/null || true
  sleep 3
  if kill -0 "$pid" 2>/dev/null; then
    xdotool mousemove 963 572 click 1 2>/dev/null || true
  fi
  local status=0
  if ! timeout 60 tail --pid="$pid" -f /dev/null; then
    mv_log "morvex.exe did not end within 60 s of being asked to close"
    kill "$pid" 2>/dev/null || true
  fi
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    mv_log "morvex.exe ended with exit code $status (output: $log)"
    return 1
  fi
  mv_log "morvex.exe ran, closed with exit code 0; picture: $shot"
}

# scripts/run --windows: a Release morvex.exe under Wine in a prefix of its own that is kept
# (like a user's profile: the logs stay). On a display it runs until it is closed; without one
# on a private Xvfb, which gets a picture in build/morvex-windows-window.png before the window
# is closed.
mv_windows_run() {
  local out="$MV_ROOT/build/windows-release"
  mv_windows_deps
  mv_windows_host_tools
  mv_windows_env "$out/wine"
  mv_build "$out" -DCMAKE_TOOLCHAIN_FILE="$MV_ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DMV_WINDOWS_DEPS="$MV_WIN_DEPS" -DMV_HOST_TOOLS_DIR="$MV_WIN_TOOLS" \
    -DCMAKE_BUILD_TYPE=Release -DMV_BUILD_TESTS=OFF
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mv_windows_make_prefix
  fi
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$MV_WINE" "$out/morvex.exe" "$@"
  fi
  mv_ensure_display
  mv_log "No display: running morvex.exe under Wine on Xvfb ($DISPLAY)"
  local status=0
  mv_windows_run_once "$out/morvex.exe" "$MV_ROOT/build/morvex-windows-window.png" \
    "$out/morvex-run.log" || status=$?
  mv_windows_stop_wine
  return $status
}

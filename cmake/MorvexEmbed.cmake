# Embedding of binary files (SPIR-V, pictures, fonts) into targets as byte arrays.

include(${CMAKE_CURRENT_LIST_DIR}/MorvexTools.cmake)

# mv_embed_file(<target> <symbol> <input file>)
# Adds a generated source defining `const unsigned char <symbol>[]` and `<symbol>_size`.
function(mv_embed_file target symbol input)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/embedded
    COMMAND mv_embed ${out} ${symbol} ${input}
    DEPENDS mv_embed ${input}
    COMMENT "Embedding ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# mv_compile_shader(<target> <symbol> <glsl source>)
# Compiles GLSL to SPIR-V with glslc at build time and embeds the words.
function(mv_compile_shader target symbol source)
  set(spv ${CMAKE_CURRENT_BINARY_DIR}/shaders/${symbol}.spv)
  add_custom_command(
    OUTPUT ${spv}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/shaders
    COMMAND ${GLSLC} --target-env=vulkan1.3 -O -o ${spv} ${source}
    DEPENDS ${source}
    COMMENT "Compiling shader ${symbol}"
    VERBATIM)
  mv_embed_file(${target} ${symbol} ${spv})
endfunction()

# Targets' asset lists live in cmake/MorvexAssets.cmake so that adding a shader or a picture
# touches one place.
include(${CMAKE_CURRENT_LIST_DIR}/MorvexAssets.cmake OPTIONAL)

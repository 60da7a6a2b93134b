# The embedded asset table: a host program, run at build time, that turns the
# web build's output into one C++ source, and the function that adds that step.

pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

# The perfect-hash builder, shared by the generator and the tests.
add_library(quavely_asset_hash STATIC ${PROJECT_SOURCE_DIR}/src/shell/asset_hash.cpp)
quavely_layer_view(${CMAKE_BINARY_DIR}/layers/asset_hash shell ${PROJECT_SOURCE_DIR}/src/shell
                   ONLY asset_hash.hpp)
target_include_directories(quavely_asset_hash PUBLIC ${CMAKE_BINARY_DIR}/layers/asset_hash)
target_link_libraries(quavely_asset_hash PUBLIC fmt::fmt)

add_executable(quavely-asset-table ${PROJECT_SOURCE_DIR}/tools/asset_table.cpp)
target_link_libraries(quavely-asset-table PRIVATE quavely_asset_hash PkgConfig::BROTLIENC
                      Threads::Threads)

# quavely_asset_table(<out_var> <input_dir> <name> [DEPENDS <file-or-target>...])
#
# Generates ${CMAKE_CURRENT_BINARY_DIR}/<name>.cpp, defining
# shell::embedded_assets() over every file of <input_dir>, and sets <out_var>
# to its path. The generator's depfile names each input file and folder, so an
# edit there reruns it; when another build step writes <input_dir>, pass that
# step's stamp file in DEPENDS (a target alone only orders the steps).
function(quavely_asset_table out_var input_dir name)
  cmake_parse_arguments(PARSE_ARGV 3 ARG "" "" "DEPENDS")
  get_filename_component(input_dir "${input_dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  set(depfile ${CMAKE_CURRENT_BINARY_DIR}/${name}.d)
  add_custom_command(
    OUTPUT ${output}
    COMMAND quavely-asset-table ${input_dir} ${output} ${depfile}
    DEPENDS quavely-asset-table ${ARG_DEPENDS}
    DEPFILE ${depfile}
    COMMENT "Embedding ${input_dir} in ${name}.cpp"
    VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()

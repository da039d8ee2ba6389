# zarnith-host's render command beside OpenEXR alone (included from bench/CMakeLists.txt when the
# program is built).
add_executable(zarnith_program_bench program_io_bench.cpp)
target_link_libraries(zarnith_program_bench PRIVATE zarnith_host_commands benchmark::benchmark)
zarnith_warnings(zarnith_program_bench)
target_compile_definitions(zarnith_program_bench PRIVATE
  ZARNITH_BLENDER_FIXTURE="${PROJECT_SOURCE_DIR}/tests/fixtures/blender/render_480x270.exr")
add_dependencies(zarnith_program_bench zarnith)

# The sound and damaged layers of every compression that bench/malformed_refusal_bench.py measures.
find_package(OpenEXR CONFIG REQUIRED)
add_executable(zarnith_damaged_layers damaged_layers.cpp)
target_link_libraries(zarnith_damaged_layers PRIVATE OpenEXR::OpenEXR)
zarnith_warnings(zarnith_damaged_layers)

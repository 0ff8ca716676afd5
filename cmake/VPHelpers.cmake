# A folder's sources compile eight to a unit: most of a unit's time goes to the headers,
# which a unit then reads once. File-local names must therefore differ within a folder.
function(vp_unity_sources name)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # g++ takes a source included into a unit for a header and warns about its file-local
  # types; within a unit they are still file-local.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# One static library per source folder; sources are picked up from the folder.
function(vp_add_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    vp_unity_sources(${name})
  else()
    # A folder of headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# The engine folders (materials to engine_gui) call each other as the design does, so they
# link as one unit: each folder is an object library, and all of them go into the one
# static library vp_engine, inside which the linker resolves every cross reference.
# Below them stand libraries of their own (vp_mesh, vp_foundation, vp_platform), which call
# nothing above them. Folders and tests link vp_engine, never a folder's object library.
function(vp_add_engine_folder name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} OBJECT ${srcs})
  vp_unity_sources(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC vp_mesh ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY VP_ENGINE_FOLDERS ${name})
endfunction()

# After every engine folder was added.
function(vp_finish_engine)
  get_property(folders GLOBAL PROPERTY VP_ENGINE_FOLDERS)
  # Imported targets the folders link are seen only where they were found.
  find_package(OpenGL REQUIRED)
  add_library(vp_engine STATIC)
  target_include_directories(vp_engine PUBLIC ${PROJECT_SOURCE_DIR})
  foreach(folder ${folders})
    target_sources(vp_engine PRIVATE $<TARGET_OBJECTS:${folder}>)
    # The folders' own link needs (OpenGL, ...) travel with the library: give them PUBLIC.
    get_target_property(deps ${folder} INTERFACE_LINK_LIBRARIES)
    if(deps)
      target_link_libraries(vp_engine PUBLIC ${deps})
    endif()
  endforeach()
endfunction()

# GoogleTest's header is most of a test file's compile time: it is precompiled once, and
# every test program uses that one header (-Winvalid-pch says so should one not fit).
function(vp_precompile_gtest target)
  if(VP_TEST_PCH)
    if(NOT TARGET vp_gtest_pch)
      add_library(vp_gtest_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/gtest_pch.cpp)
      target_link_libraries(vp_gtest_pch PRIVATE GTest::gtest)
      target_precompile_headers(vp_gtest_pch PRIVATE <gtest/gtest.h>)
      target_compile_options(vp_gtest_pch PRIVATE ${VP_TEST_COMPILE_OPTIONS})
    endif()
    target_precompile_headers(${target} REUSE_FROM vp_gtest_pch)
    target_compile_options(${target} PRIVATE -Winvalid-pch)
  endif()
endfunction()

# As a position-independent program, each start of a test program (once per test where ctest
# runs each test alone, see VP_TEST_EACH_ALONE) has the loader apply a relocation to every pointer in the sanitizers' tables (over a million
# in a Debug program), most of a short test's time; linked at a fixed address there are none.
function(vp_fixed_address_test target)
  target_link_options(${target} PRIVATE -no-pie)
endfunction()

# Test files that define file-local helpers under the same names as another file of
# their folder (a unit of eight files would see both), or whose headers' macros would
# reach their neighbours (the X input extension's).
set(VP_TESTS_COMPILED_ALONE
    GuiImageArchive_test.cpp KVX_Layer_test.cpp KVX_Thingy_test.cpp KVX_TreeGroup_test.cpp
    KVX_TriangleRasterizer_test.cpp KVX_VertexMap_test.cpp TWEMSystem_test.cpp TabletInput_test.cpp
    XInputTablet_test.cpp)

set(VP_BENCH_COMPILED_ALONE
    DisplayGroupFlags_bench.cpp MeshBlock_bench.cpp MeshSelectionLists_bench.cpp MeshSelection_bench.cpp
    ObjImport_bench.cpp ProjectFile_bench.cpp Selection_bench.cpp Topology_bench.cpp ViewTest_bench.cpp)

# A test program as one ctest test. A start of a sanitized program costs about as much as a
# short test, so a process per test doubled the run; the report says how many of the
# program's tests passed, failed and were skipped (test.sh counts them).
# VP_TEST_LAUNCHER, when set, is a command that starts each program (test.sh's processor pin).
function(vp_add_whole_test target labels)
  add_test(NAME ${target} COMMAND ${VP_TEST_LAUNCHER} $<TARGET_FILE:${target}>
           --gtest_output=xml:${CMAKE_BINARY_DIR}/test-reports/${target}.xml)
  set_tests_properties(${target} PROPERTIES LABELS "${labels}")
endfunction()

# One GoogleTest program per test folder, registered with CTest.
# Files named *_gl_test.cpp need a display and go into a separate program labelled "gl".
function(vp_add_test_folder name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB gl_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_gl_test.cpp)
  if(gl_srcs)
    list(REMOVE_ITEM srcs ${gl_srcs})
  endif()
  if(srcs)
    add_executable(${name}_tests ${srcs})
    target_link_libraries(${name}_tests PRIVATE ${A_DEPS} GTest::gtest_main GTest::gmock)
    target_compile_options(${name}_tests PRIVATE ${VP_TEST_COMPILE_OPTIONS})
    vp_precompile_gtest(${name}_tests)
    vp_fixed_address_test(${name}_tests)
    # Test files are compiled eight to a unit: each unit parses the shared headers once.
    # A file whose file-local helpers share a name with a neighbour's compiles alone.
    vp_unity_sources(${name}_tests)
    # g++ 12 misreads std::string's small buffer in concatenations it inlines at -O2/-O3 and
    # warns about bounds; which test file trips it moves as units are regrouped. The
    # sanitizer runs check the tests' real bounds.
    target_compile_options(${name}_tests PRIVATE
      $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict -Wno-stringop-overflow -Wno-array-bounds>)
    foreach(file ${VP_TESTS_COMPILED_ALONE})
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
        set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    if(VP_TEST_EACH_ALONE)
      gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
                           PROPERTIES LABELS "${name}")
    else()
      vp_add_whole_test(${name}_tests "${name}")
    endif()
  endif()
  if(gl_srcs)
    add_executable(${name}_gl_tests ${gl_srcs})
    target_link_libraries(${name}_gl_tests PRIVATE ${A_DEPS} GTest::gtest_main GTest::gmock)
    target_compile_options(${name}_gl_tests PRIVATE ${VP_TEST_COMPILE_OPTIONS})
    vp_precompile_gtest(${name}_gl_tests)
    vp_fixed_address_test(${name}_gl_tests)
    vp_add_whole_test(${name}_gl_tests "gl;${name}")
    # Without a display the program skips its tests; ctest then lists it as not run.
    set_tests_properties(${name}_gl_tests PROPERTIES SKIP_REGULAR_EXPRESSION "the OpenGL tests are skipped")
  endif()
endfunction()

function(vp_add_bench name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  if(srcs)
    add_executable(${name}_bench ${srcs})
    target_link_libraries(${name}_bench PRIVATE ${A_DEPS} benchmark::benchmark_main)
    target_compile_options(${name}_bench PRIVATE ${VP_BENCH_COMPILE_OPTIONS})
    # Eight to a unit, as the tests; a file sharing a file-local name with a neighbour alone.
    vp_unity_sources(${name}_bench)
    foreach(file ${VP_BENCH_COMPILED_ALONE})
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
        set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
endfunction()

# Every build checks the floors of the house (cmake/CheckLayers.cmake) before it compiles:
# the lowest library waits for the check, which runs again whenever a checked source changes.
function(vp_add_layer_check)
  include(${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake)
  set(globs "")
  foreach(folder ${VP_FLOOR_CHECKED})
    foreach(ext h hpp c cpp inl)
      list(APPEND globs ${PROJECT_SOURCE_DIR}/${folder}/*.${ext})
    endforeach()
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${globs})
  set(stamp ${CMAKE_BINARY_DIR}/floors.checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DVP_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DVP_STAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake ${sources}
    COMMENT "Checking that no folder includes one above it"
    VERBATIM)
  add_custom_target(vp_check_layers ALL DEPENDS ${stamp})
  add_dependencies(vp_platform vp_check_layers)
endfunction()

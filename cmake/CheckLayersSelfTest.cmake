# The floor check over a small tree of its own: every kind of include that crosses a floor
# is reported with its file and line, and the includes the floors allow are not.
#
#   cmake -DVP_WORK_DIR=<empty folder> -P cmake/CheckLayersSelfTest.cmake
cmake_policy(VERSION 3.22)
include(${CMAKE_CURRENT_LIST_DIR}/CheckLayers.cmake)

if(NOT VP_WORK_DIR)
  message(FATAL_ERROR "CheckLayersSelfTest.cmake: give a scratch folder as -DVP_WORK_DIR=<folder>")
endif()
set(tree ${VP_WORK_DIR}/tree)
file(REMOVE_RECURSE ${tree})

function(vp_put path)
  string(REPLACE ";" "\n" text "${ARGN}")
  file(WRITE ${tree}/${path} "${text}\n")
endfunction()

vp_put(platform/Up.h "#include \"foundation/Strings.h\"")
vp_put(platform/Own.h "#include \"platform/Up.h\"")
vp_put(host/Seam.h "#pragma once" "#include \"platform/Own.h\"")
vp_put(host/Up.cpp "#include \"foundation/Strings.h\"")
vp_put(foundation/Strings.h "#include \"host/Seam.h\"" "#include <string>")
vp_put(foundation/Uses.cpp "#include \"foundation/Strings.h\"" "" "#  include <mesh/Grid.h>")
vp_put(foundation/ImageCodecsToolkit.cpp "#include <wx/image.h>")
vp_put(foundation/Other.cpp "// an image through the toolkit" "#include <wx/bitmap.h>")
vp_put(mesh/Near.h "#pragma once")
vp_put(mesh/Grid.h "#include \"Near.h\"" "#include \"foundation/Strings.h\"" "#include \"../scene/Mesh.h\"")
vp_put(scene/Mesh.h "#include \"core/App.h\"" "#include \"mesh/Grid.h\"" "#include \"gui/Frame.h\""
       "#include \"tests/support/TestEngine.h\"")
vp_put(core/App.h "#include \"scene/Mesh.h\"" "#include \"Renderer/Renderer4/Raster.h\"")
vp_put(gui/Frame.h "#include <wx/frame.h>" "#include \"core/App.h\"")
vp_put(gui/Bad.cpp "#include \"gui/Frame.h\"" "#include \"tests/support/TestEngine.h\"")
vp_put(launcher/App.cpp "#include <wx/app.h>" "#include \"platform/Own.h\"" "#include \"App.h\""
       "#include \"foundation/Strings.h\"" "#include \"gui/Frame.h\"")
vp_put(launcher/App.h "#pragma once")

set(expected
    "platform/Up.h:1: includes foundation/Strings.h"
    "host/Up.cpp:1: includes foundation/Strings.h"
    "foundation/Other.cpp:2: includes wx/bitmap.h"
    "foundation/Uses.cpp:3: includes mesh/Grid.h"
    "mesh/Grid.h:3: includes ../scene/Mesh.h"
    "scene/Mesh.h:3: includes gui/Frame.h"
    "scene/Mesh.h:4: includes tests/support/TestEngine.h"
    "gui/Bad.cpp:2: includes tests/support/TestEngine.h"
    "launcher/App.cpp:4: includes foundation/Strings.h"
    "launcher/App.cpp:5: includes gui/Frame.h")

vp_check_layers(${tree} problems)
set(found "")
foreach(problem IN LISTS problems)
  string(REGEX REPLACE "^([^:]+:[^:]+: includes [^:]+):.*" "\\1" head "${problem}")
  list(APPEND found "${head}")
endforeach()
if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n  " found_text "${problems}")
  string(REPLACE ";" "\n  " expected_text "${expected}")
  message(FATAL_ERROR "The floor check reported\n  ${found_text}\nbut should have reported\n  ${expected_text}")
endif()
list(LENGTH expected count)
message(STATUS "The floor check reported the ${count} crossing includes and no others")

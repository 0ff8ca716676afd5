# The floors of the house, checked on every build: a library folder includes only its own
# floor and those below it, and nothing below the windowing shell includes wxWidgets.
# The shell (gui/) stands on everything else of the program; the launcher (launcher/) on the
# platform layer only. They are the folders checked here that may include wxWidgets.
# The build includes this file for its folder lists and runs it as a script,
#
#   cmake -DVP_SOURCE_DIR=<tree> [-DVP_STAMP=<file>] -P cmake/CheckLayers.cmake
#
# which fails with every include that crosses a floor, by file and line, and on success
# touches VP_STAMP. The tests run it over a small tree of bad includes
# (cmake/CheckLayersSelfTest.cmake).
cmake_policy(VERSION 3.22)

# Lowest first. The engine folders call each other as the design does; above them stands
# the windowing shell (gui/), which may include everything below.
set(VP_FLOOR_ENGINE materials scene core io Renderer tools brushes tgui engine_gui)
set(VP_FLOOR_platform platform)
set(VP_FLOOR_host host platform)
set(VP_FLOOR_foundation foundation host platform)
set(VP_FLOOR_mesh mesh foundation host platform)
foreach(folder ${VP_FLOOR_ENGINE})
  set(VP_FLOOR_${folder} ${VP_FLOOR_ENGINE} mesh foundation host platform)
endforeach()
set(VP_FLOOR_gui gui ${VP_FLOOR_ENGINE} mesh foundation host platform)
# The launcher is a program of its own: it stands on the platform layer alone.
set(VP_FLOOR_launcher launcher platform)
set(VP_FLOOR_CHECKED platform host foundation mesh ${VP_FLOOR_ENGINE} gui launcher)
# Folders of the tree that no library folder includes.
set(VP_FLOOR_OTHERS tests bench fuzz devtools runtime)
# The folders whose files may include wxWidgets.
set(VP_FLOOR_WX_FOLDERS gui launcher)
# The image codecs that go through the toolkit's image handlers: the one file below the
# shell that includes wxWidgets.
set(VP_FLOOR_WX_FILES foundation/ImageCodecsToolkit.cpp)

# The number of the first line of file that holds text.
function(vp_line_of file text out)
  file(READ ${file} content)
  string(FIND "${content}" "${text}" at)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks n)
  math(EXPR n "${n} + 1")
  set(${out} ${n} PARENT_SCOPE)
endfunction()

# Every include under root that crosses a floor, one message each, into out.
function(vp_check_layers root out)
  set(problems "")
  set(project_folders ${VP_FLOOR_CHECKED} ${VP_FLOOR_OTHERS})
  foreach(folder ${VP_FLOOR_CHECKED})
    if(NOT IS_DIRECTORY ${root}/${folder})
      continue()
    endif()
    file(GLOB_RECURSE files RELATIVE ${root} ${root}/${folder}/*.h ${root}/${folder}/*.hpp
         ${root}/${folder}/*.c ${root}/${folder}/*.cpp ${root}/${folder}/*.inl)
    list(SORT files)
    if(folder IN_LIST VP_FLOOR_ENGINE)
      set(allowed_text "the engine folders, mesh/, foundation/, host/, platform/")
    elseif(folder STREQUAL "gui")
      set(allowed_text "gui/, the engine folders, mesh/, foundation/, host/, platform/")
    else()
      string(REPLACE ";" "/, " allowed_text "${VP_FLOOR_${folder}}/")
    endif()
    foreach(file ${files})
      get_filename_component(dir ${root}/${file} DIRECTORY)
      file(STRINGS ${root}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      foreach(line IN LISTS includes)
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
          continue()
        endif()
        set(quote ${CMAKE_MATCH_1})
        set(path ${CMAKE_MATCH_2})
        if(path MATCHES "^wx/")
          if(NOT file IN_LIST VP_FLOOR_WX_FILES AND NOT folder IN_LIST VP_FLOOR_WX_FOLDERS)
            vp_line_of(${root}/${file} "${line}" n)
            list(APPEND problems "${file}:${n}: includes ${path}: only the windowing shell includes wxWidgets")
          endif()
          continue()
        endif()
        # A quoted include is looked for beside the including file first.
        set(resolved ${path})
        if(quote STREQUAL "\"" AND EXISTS ${dir}/${path})
          get_filename_component(full ${dir}/${path} ABSOLUTE)
          file(RELATIVE_PATH resolved ${root} ${full})
        endif()
        string(REGEX MATCH "^[^/]+" first "${resolved}")
        if(NOT first OR (NOT first IN_LIST project_folders AND NOT IS_DIRECTORY ${root}/${first}))
          continue()
        endif()
        if(NOT first IN_LIST VP_FLOOR_${folder})
          vp_line_of(${root}/${file} "${line}" n)
          list(APPEND problems "${file}:${n}: includes ${path}: ${folder}/ may include only ${allowed_text}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT VP_SOURCE_DIR)
    message(FATAL_ERROR "CheckLayers.cmake: give the tree to check as -DVP_SOURCE_DIR=<folder>")
  endif()
  vp_check_layers(${VP_SOURCE_DIR} problems)
  if(problems)
    list(LENGTH problems count)
    string(REPLACE ";" "\n" text "${problems}")
    message("${text}")
    message(FATAL_ERROR "${count} include(s) cross the floors of the house (cmake/CheckLayers.cmake)")
  endif()
  if(VP_STAMP)
    file(TOUCH ${VP_STAMP})
  endif()
endif()

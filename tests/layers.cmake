# The tree's three layers depend one way. The emulated machine (cpu, video, boards,
# debug) knows no service and no frontend; within it the processor and the video know
# only the machine, and the boards stand on both. The core services know no frontend.
# The frontends stand side by side: none includes another.
# Run as: cmake -DSRC=<src folder> -P layers.cmake
set(rules
  "cpu:video boards debug services frontends"
  "video:cpu boards debug services frontends"
  "boards:debug services frontends"
  "debug:services frontends"
  "services:frontends")
file(GLOB frontends RELATIVE "${SRC}/frontends" "${SRC}/frontends/*")
list(FILTER frontends EXCLUDE REGEX "\\.")
foreach(frontend ${frontends})
  set(others "")
  foreach(other ${frontends})
    if(NOT other STREQUAL frontend)
      list(APPEND others "frontends/${other}")
    endif()
  endforeach()
  string(REPLACE ";" " " others "${others}")
  list(APPEND rules "frontends/${frontend}:${others}")
endforeach()

set(faults "")
foreach(rule ${rules})
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 layer)
  list(LENGTH parts count)
  if(count LESS 2)
    continue()
  endif()
  list(GET parts 1 forbidden)
  string(REPLACE " " ";" forbidden "${forbidden}")
  file(GLOB_RECURSE files "${SRC}/${layer}/*.h" "${SRC}/${layer}/*.cpp")
  foreach(file ${files})
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      foreach(other ${forbidden})
        if(line MATCHES "\"${other}/")
          string(APPEND faults "${file}: ${line}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
# machine.h is below every layer.
file(STRINGS "${SRC}/machine.h" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
foreach(line ${includes})
  string(APPEND faults "${SRC}/machine.h: ${line}\n")
endforeach()
# Every folder of src belongs to a layer.
file(GLOB folders RELATIVE "${SRC}" "${SRC}/*")
foreach(folder ${folders})
  if(IS_DIRECTORY "${SRC}/${folder}" AND NOT folder MATCHES "^(cpu|video|boards|debug|services|frontends)$")
    string(APPEND faults "${SRC}/${folder}: a folder of no layer\n")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "Includes against the layers:\n${faults}")
endif()

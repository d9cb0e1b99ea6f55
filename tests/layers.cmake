# The layers of the core depend one way: the processor on nothing but the machine, the
# boards and video on the processor and the machine, the shell on all of them.
# Run as: cmake -DSRC=<src folder> -P layers.cmake
set(rules
  "cpu:boards video shell"
  "boards:shell"
  "video:shell")
set(faults "")
foreach(rule ${rules})
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 layer)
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
if(faults)
  message(FATAL_ERROR "Includes against the layers:\n${faults}")
endif()

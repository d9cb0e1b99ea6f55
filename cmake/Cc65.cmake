# Assembling the project's own 6502 programs with ca65/ld65.
find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)

# brimtock_assemble(<target> OUTPUT <bin> CONFIG <ld65 cfg> SOURCES <asm>...
#                   [OUTPUTS <more files ld65 writes>...] [DEPENDS <included files>...]
#                   [LABELS <label file>] [INCLUDES <folders>...])
# Assembles each source for the 65C02 and links them into one raw binary, or into
# the several image files that the config's MEMORY areas name. The config is found
# from the current source folder unless its path is absolute; the assembler looks for
# included files in the source folder, then in each of INCLUDES.
function(brimtock_assemble target)
  cmake_parse_arguments(ARG "" "OUTPUT;CONFIG;LABELS" "SOURCES;OUTPUTS;DEPENDS;INCLUDES" ${ARGN})
  get_filename_component(config ${ARG_CONFIG} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(includes -I ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(dir ${ARG_INCLUDES})
    list(APPEND includes -I ${dir})
  endforeach()
  set(objects)
  foreach(src ${ARG_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/${target}_${name}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CA65} --cpu 65C02 -g ${includes} -o ${obj} ${CMAKE_CURRENT_SOURCE_DIR}/${src}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${src} ${ARG_DEPENDS}
      IMPLICIT_DEPENDS ASM ${CMAKE_CURRENT_SOURCE_DIR}/${src}
      COMMENT "ca65 ${src}")
    list(APPEND objects ${obj})
  endforeach()
  set(outputs ${ARG_OUTPUT} ${ARG_OUTPUTS})
  set(labels)
  if(ARG_LABELS)
    # The VICE label file ld65 writes: the program's labels for the debugger.
    set(labels -Ln ${ARG_LABELS})
    list(APPEND outputs ${ARG_LABELS})
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${LD65} -C ${config} -o ${ARG_OUTPUT} ${labels} ${objects}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DEPENDS ${objects} ${config}
    COMMENT "ld65 ${target}")
  add_custom_target(${target} DEPENDS ${outputs})
endfunction()

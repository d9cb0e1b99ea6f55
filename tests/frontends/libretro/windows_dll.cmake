# The Windows DLL as a player's RetroArch sees it: it imports only DLLs that every Windows
# has (its C and C++ runtimes and threads are inside it), it exports the libretro API and
# nothing else, and brimtock-libretro-windows.zip holds it with its information file and
# the text on putting them into RetroArch.
# Run as: cmake -DOBJDUMP=<objdump> -DDLL=<dll> -DZIP=<zip> -P windows_dll.cmake
cmake_minimum_required(VERSION 3.25)
set(system_dlls ADVAPI32.dll KERNEL32.dll msvcrt.dll WS2_32.dll bcrypt.dll)
set(api retro_api_version retro_cheat_reset retro_cheat_set retro_deinit
    retro_get_memory_data retro_get_memory_size retro_get_region retro_get_system_av_info
    retro_get_system_info retro_init retro_load_game retro_load_game_special retro_reset
    retro_run retro_serialize retro_serialize_size retro_set_audio_sample
    retro_set_audio_sample_batch retro_set_controller_port_device retro_set_environment
    retro_set_input_poll retro_set_input_state retro_set_video_refresh retro_unload_game
    retro_unserialize)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${DLL}")
endif()
set(faults "")

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
  string(APPEND faults "no imported DLL found in the dump\n")
endif()
foreach(line ${imports})
  string(REPLACE "DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  if(NOT name IN_LIST system_dlls)
    string(APPEND faults "imports ${name}, which Windows does not have\n")
  endif()
endforeach()

# The export table's names: "[   0] retro_api_version" after "[Ordinal/Name Pointer] Table".
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at LESS 0)
  string(APPEND faults "no export table\n")
else()
  string(SUBSTRING "${dump}" ${at} -1 table)
  string(FIND "${table}" "\n\n" end)  # the table ends at the first empty line
  string(SUBSTRING "${table}" 0 ${end} table)
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_0-9@]+" entries "${table}")
  set(exports "")
  foreach(entry ${entries})
    string(REGEX REPLACE "\\[ *[0-9]+\\] " "" name "${entry}")
    list(APPEND exports ${name})
  endforeach()
  list(SORT exports)
  set(wanted ${api})
  list(SORT wanted)
  if(NOT exports STREQUAL wanted)
    string(APPEND faults "exports ${exports}\n  instead of ${wanted}\n")
  endif()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ZIP} OUTPUT_VARIABLE listing
                RESULT_VARIABLE status)
string(REPLACE "\n" ";" listing "${listing}")
list(REMOVE_ITEM listing "")
list(SORT listing)
if(NOT status EQUAL 0 OR NOT listing STREQUAL "README-RetroArch.txt;brimtock_libretro.dll;brimtock_libretro.info")
  string(APPEND faults "${ZIP} holds \"${listing}\"\n")
endif()

if(faults)
  message(FATAL_ERROR "${faults}")
endif()

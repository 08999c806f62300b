# The static libivs_qr.a with the shared library's exports contract: only the
# public names (those the header marks IVS_QR_API, default visibility) are
# global symbols; every internal routine and table is local, so an
# application linking the archive can neither reach nor collide with them.
#
# An archive of the plain objects would not do that: hidden visibility only
# keeps a name out of a shared library's dynamic table, while in a static
# link a hidden symbol is as global as any other.  So the core's objects are
# first joined into one relocatable object by a partial link (through the
# compiler driver, so that it is the toolchain's own linker), with COMDAT
# groups (inline functions, constant tables emitted per object) resolved
# into ordinary sections (--force-group-allocation), so that no group
# signature can later be matched against an application's group of the same
# name; then every hidden symbol of that object is made local (objcopy, see
# ivs_qr_localize.cmake), and the archive holds that one object.
#
#   ivs_qr_add_archive(TARGET OBJECT_LIBRARY...)
function(ivs_qr_add_archive target)
  if(NOT CMAKE_OBJCOPY OR NOT CMAKE_READELF)
    message(FATAL_ERROR "the static libivs_qr.a needs the toolchain's objcopy and readelf "
                        "(CMAKE_OBJCOPY, CMAKE_READELF)")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}_archive.dir)
  set(joined ${dir}/${target}_joined.o)
  set(object ${dir}/${target}.o)
  set(objects "")
  foreach(library IN LISTS ARGN)
    list(APPEND objects $<TARGET_OBJECTS:${library}>)
  endforeach()
  # The driver with the target and flags the objects were compiled for
  # (e.g. -m32, --target=), so that it picks the matching linker emulation.
  set(driver ${CMAKE_CXX_COMPILER})
  if(CMAKE_CXX_COMPILER_TARGET)
    list(APPEND driver "${CMAKE_CXX_COMPILE_OPTIONS_TARGET}${CMAKE_CXX_COMPILER_TARGET}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${driver} ${flags} -r -nostdlib -Wl,--force-group-allocation -o ${joined} ${objects}
    COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DOBJCOPY=${CMAKE_OBJCOPY}
            -DIN=${joined} -DOUT=${object} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ivs_qr_localize.cmake
    DEPENDS ${objects} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ivs_qr_localize.cmake
    COMMENT "Joining the core into ${target}.o with only the public names global"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_library(${target} STATIC ${object})
  # No compiled sources of its own: archived with the C rules, and an
  # application links it with its own compiler driver (the core needs no C++
  # runtime, only libc, libm and the thread library).
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
endfunction()

# Included after project() (CMAKE_PROJECT_INCLUDE) by the firmware build
# test: the library alone must configure with nothing but CMake and the
# compiler, so any search for a package, library, header or program fails
# the configuration.  Threads is the C library's own thread support, found
# by compiling a test program.
macro(find_package name)
  if(NOT "${name}" STREQUAL "Threads")
    message(FATAL_ERROR "the firmware build looks for package ${name}")
  endif()
  _find_package(${ARGV})
endmacro()
foreach(command find_library find_path find_file find_program)
  cmake_language(EVAL CODE "
    function(${command})
      message(FATAL_ERROR \"the firmware build calls ${command}(\${ARGV})\")
    endfunction()")
endforeach()

# Makes every defined symbol of a relocatable object that is not of default
# visibility local; run by the static libivs_qr.a's build step:
#   cmake -DREADELF=... -DOBJCOPY=... -DIN=joined.o -DOUT=out.o -P ivs_qr_localize.cmake
# Hidden symbols come as GLOBAL, WEAK or (C++ inline variables, with GCC)
# GNU UNIQUE binding; objcopy localizes no UNIQUE symbol, so the list is
# weakened first, then localized, and the result is checked.
function(hidden_symbols object out_var)
  execute_process(COMMAND ${READELF} -sW ${object} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} -sW ${object} failed")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${table}")
  set(names "")
  foreach(line IN LISTS lines)
    # Num: Value Size Type Bind Vis Ndx Name (a section index, not UND/ABS/COM).
    if(line MATCHES "^ *[0-9]+: +[0-9a-fA-F]+ +[0-9a-fx]+ +[A-Z_0-9]+ +(GLOBAL|WEAK|UNIQUE) +(HIDDEN|INTERNAL) +[0-9]+ +([^ ]+)$")
      list(APPEND names "${CMAKE_MATCH_3}")
    endif()
  endforeach()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

hidden_symbols(${IN} names)
if(NOT names)
  # The core always has internal names; none found means the table was not read.
  message(FATAL_ERROR "no hidden symbols found in ${IN}: ${READELF}'s symbol table not understood")
endif()
list(JOIN names "\n" text)
set(list_file ${OUT}.hidden)
file(WRITE ${list_file} "${text}\n")
set(weak ${OUT}.weak.o)
execute_process(COMMAND ${OBJCOPY} --weaken-symbols=${list_file} ${IN} ${weak} RESULT_VARIABLE rc)
if(rc EQUAL 0)
  execute_process(COMMAND ${OBJCOPY} --localize-symbols=${list_file} ${weak} ${OUT} RESULT_VARIABLE rc)
endif()
file(REMOVE ${weak})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJCOPY} could not localize the hidden symbols of ${IN}")
endif()
hidden_symbols(${OUT} left)
if(left)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "hidden symbols still global in ${OUT}: ${left}")
endif()

# Run by CPack on the staged installation, before it makes the package: strips
# each program as dh_strip does (strip --remove-section=.comment
# --remove-section=.note), so the package holds no debug data, no symbols and
# no compiler notes. CPack's own stripping keeps the .comment section.
foreach(program IN LISTS CPACK_TESSAVOX_PROGRAMS)
  set(file "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${program}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "No ${file} to strip")
  endif()
  execute_process(
    COMMAND "${CPACK_TESSAVOX_STRIP}" --remove-section=.comment --remove-section=.note "${file}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Could not strip ${file}")
  endif()
endforeach()

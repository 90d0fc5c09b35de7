# Run by cpack on the staged files, before it builds the Debian package, so that the
# package holds them as Debian keeps them; a plain `cmake --install` leaves them as
# they are.
# - The programs stripped as Debian strips them (their symbols, the .comment and .note
#   sections).
# - The manual pages and the changelog compressed with gzip -9n: the best compression,
#   and no file name or time stamp inside, so that two builds of one tree give the
#   same bytes.
# - lintian's overrides of the package.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${root}/bin/vorn")
  message(FATAL_ERROR "no programs staged in ${root}/bin")
endif()

file(GLOB programs "${root}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_STRIP}" --remove-section=.comment --remove-section=.note
                          "${program}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip ${program} failed: ${status}")
  endif()
endforeach()

file(GLOB pages "${root}/share/man/man1/*.1")
foreach(file IN LISTS pages ITEMS "${root}/share/doc/vornex/changelog")
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed: ${status}")
  endif()
endforeach()

file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
configure_file("${CPACK_VORN_SOURCE_DIR}/packaging/lintian-overrides"
               "${root}/share/lintian/overrides/vornex" COPYONLY)

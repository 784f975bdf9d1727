# Makes the installed man page: the page with the project's version in its
# title line, compressed as Debian wants it.
#   cmake -DSOURCE=vektic.1 -DTARGET=dir/vektic.1 -DVERSION=x.y.z -P man_page.cmake
# writes dir/vektic.1.gz.
file(READ "${SOURCE}" page)
string(REGEX MATCH "\n\\.TH VEKTIC 1 [^ ]+ vektic " title "${page}")
if(NOT title)
  message(FATAL_ERROR "${SOURCE}: no title line \".TH VEKTIC 1 DATE vektic ...\"")
endif()
string(REGEX REPLACE "vektic $" "\"vektic ${VERSION}\" " versioned "${title}")
string(REPLACE "${title}" "${versioned}" page "${page}")
file(WRITE "${TARGET}" "${page}")
# -n leaves the name and time out of the header, so a rebuild gives the
# same bytes.
execute_process(COMMAND gzip -9nf "${TARGET}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${TARGET} failed: ${status}")
endif()

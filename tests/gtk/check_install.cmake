# Installs into a scratch root and validates what landed there: the program, the desktop entry
# (desktop-file-validate), the AppStream metainfo (appstreamcli validate, offline), the icons
# and the man page.
file(REMOVE_RECURSE ${DESTDIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DESTDIR}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()
set(root ${DESTDIR}/usr/share)
foreach(path ${DESTDIR}/usr/bin/korvinel
             ${root}/applications/com.korvinel.client.desktop
             ${root}/metainfo/com.korvinel.client.metainfo.xml
             ${root}/icons/hicolor/32x32/apps/com.korvinel.client.png
             ${root}/icons/hicolor/128x128/apps/com.korvinel.client.png
             ${root}/icons/hicolor/128x128@2/apps/com.korvinel.client.png
             ${root}/man/man1/korvinel.1)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
execute_process(COMMAND desktop-file-validate ${root}/applications/com.korvinel.client.desktop
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT code EQUAL 0 OR out MATCHES "error")
  message(FATAL_ERROR "desktop entry:\n${out}")
endif()
execute_process(COMMAND appstreamcli validate --no-net ${root}/metainfo/com.korvinel.client.metainfo.xml
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
# AppStream 1.0 (Debian 13) fails a component without a homepage, and the project has none to
# give (the package's lintian override says so). That warning may stand; any other error or
# warning fails the check.
string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" problems "${out}")
list(FILTER problems EXCLUDE REGEX ": url-homepage-missing$")
if(NOT code EQUAL 0 AND (problems OR NOT out MATCHES "url-homepage-missing"))
  message(FATAL_ERROR "metainfo:\n${out}")
endif()
message(STATUS "installed and valid under ${DESTDIR}")

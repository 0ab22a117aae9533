# cmake -DBUILD_DIR=... -DPREFIX=... -DFILES="share/man/man1/x.1;..." -P InstallPlacesDocs.cmake
# cmake --install puts the manual pages and the bash completions where man and bash look.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()
foreach(file IN LISTS FILES)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${PREFIX}/${file}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})

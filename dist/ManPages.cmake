# Installs the manual pages, run at install time: the pages name the program folder under the
# prefix they are installed to (cmake --install --prefix, or the package's /usr), which is not
# known when the build is configured.
# Set before: VORN_VERSION, VORN_PAGES (the pages' sources), VORN_PROGRAM_DIR and VORN_MAN_DIR
# (both under the prefix), VORN_STAGE (a folder of the build's).
set(VERSION ${VORN_VERSION})
set(PROGRAM_DIR ${CMAKE_INSTALL_PREFIX}/${VORN_PROGRAM_DIR})
# A folder of this run's own: a package build and an install may run at the same time.
string(RANDOM LENGTH 12 run)
set(pages_dir ${VORN_STAGE}/man-pages-${run})
foreach(source IN LISTS VORN_PAGES)
  get_filename_component(name ${source} NAME)
  configure_file(${source} ${pages_dir}/${name} @ONLY)
  # gzip -9n: no name or time stamp inside, so the package is the same on every build.
  execute_process(COMMAND gzip -9n -c ${pages_dir}/${name} OUTPUT_FILE ${pages_dir}/${name}.gz RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${name}")
  endif()
  file(INSTALL DESTINATION ${CMAKE_INSTALL_PREFIX}/${VORN_MAN_DIR} TYPE FILE FILES ${pages_dir}/${name}.gz)
endforeach()
file(REMOVE_RECURSE ${pages_dir})

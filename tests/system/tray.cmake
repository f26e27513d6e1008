# A manual driver, built with the tests.
add_executable(tray_probe ${CMAKE_CURRENT_LIST_DIR}/tray_probe.cpp)
target_link_libraries(tray_probe PRIVATE vorn_tray)

# A stand-in StatusNotifierItem host on the session bus.
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
add_executable(tray_sni_watcher ${CMAKE_CURRENT_LIST_DIR}/TraySniWatcher.cpp)
target_link_libraries(tray_sni_watcher PRIVATE Qt6::DBus)

find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
vorn_add_test(TrayIconTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/TrayIconTest.cpp LIBS vorn_tray Qt6::Test)

# On a real X server: a plain executable that run_tray_tests.sh runs on a display of its own.
add_executable(TrayX11Test ${CMAKE_CURRENT_LIST_DIR}/TrayX11Test.cpp)
target_link_libraries(TrayX11Test PRIVATE vorn_test_support vorn_tray vorn_x11)
target_compile_definitions(TrayX11Test PRIVATE VORN_TRAY_SNI_WATCHER="$<TARGET_FILE:tray_sni_watcher>")
add_dependencies(TrayX11Test tray_sni_watcher)
add_test(NAME vorn.TrayX11 COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_tray_tests.sh $<TARGET_FILE:TrayX11Test>)
set_tests_properties(vorn.TrayX11 PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# The X11 unit on a server with two screens, the program on the second.
add_executable(X11Test ${CMAKE_CURRENT_LIST_DIR}/X11Test.cpp)
target_link_libraries(X11Test PRIVATE vorn_test_support vorn_x11)
add_test(NAME vorn.X11 COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_tray_tests.sh --second-screen $<TARGET_FILE:X11Test>)
set_tests_properties(vorn.X11 PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)

vorn_add_test(system_services_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FilePathTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcessTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecentDocsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MciTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NetworkTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModuleTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DisplayKeyTest.cpp
  LIBS vorn_system vorn_module vorn_media vorn_session_bus)

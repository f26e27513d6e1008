add_library(vorn_system STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Outside.h ${CMAKE_CURRENT_LIST_DIR}/Outside.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilePath.h ${CMAKE_CURRENT_LIST_DIR}/Process.h ${CMAKE_CURRENT_LIST_DIR}/Process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecentDocs.h ${CMAKE_CURRENT_LIST_DIR}/RecentDocs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CdDrive.h ${CMAKE_CURRENT_LIST_DIR}/CdDrive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mci.h ${CMAKE_CURRENT_LIST_DIR}/Mci.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Network.h ${CMAKE_CURRENT_LIST_DIR}/Network.cpp)
target_link_libraries(vorn_system PUBLIC Qt6::Core PRIVATE PkgConfig::GIO)

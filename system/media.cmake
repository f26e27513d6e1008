add_library(vorn_media STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MediaDevice.h ${CMAKE_CURRENT_LIST_DIR}/MediaDevice.cpp)
target_link_libraries(vorn_media PUBLIC Qt6::Core PRIVATE PkgConfig::GST)

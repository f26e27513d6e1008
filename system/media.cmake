# The media device: the interface linked into the program, GStreamer in a module loaded by the
# first open (libvorn-media.so beside the program file).
add_library(vorn_module STATIC ${CMAKE_CURRENT_LIST_DIR}/Module.h ${CMAKE_CURRENT_LIST_DIR}/Module.cpp)
target_link_libraries(vorn_module PUBLIC Qt6::Core PRIVATE ${CMAKE_DL_LIBS})

add_library(vorn_media STATIC ${CMAKE_CURRENT_LIST_DIR}/MediaDevice.h ${CMAKE_CURRENT_LIST_DIR}/MediaDevice.cpp)
target_link_libraries(vorn_media PUBLIC Qt6::Core PRIVATE vorn_module)
add_dependencies(vorn_media vorn_modules)

vorn_add_module(vorn-media SOURCES ${CMAKE_CURRENT_LIST_DIR}/GstMediaDevice.cpp LIBS Qt6::Core PkgConfig::GST)

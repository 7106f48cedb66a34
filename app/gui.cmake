# The operator's window: the Qt Widgets library tarvo_ui, built from the window files each
# area registers (set_property(GLOBAL APPEND PROPERTY TARVO_UI_SOURCES <file>)), and the
# program tarvo over it.
find_package(CLI11 REQUIRED)
# Tones on the sound device (Host::beep); without it the system bell.
find_package(Qt6 QUIET COMPONENTS Multimedia)
get_property(tarvo_ui_sources GLOBAL PROPERTY TARVO_UI_SOURCES)
add_library(tarvo_ui STATIC ${tarvo_ui_sources})
set_target_properties(tarvo_ui PROPERTIES AUTOMOC ON)
target_link_libraries(tarvo_ui PUBLIC tarvo_platform tarvo_core Qt6::Widgets Qt6::Gui Qt6::Core)
if(TARGET Qt6::Multimedia)
  target_link_libraries(tarvo_ui PUBLIC Qt6::Multimedia)
  target_compile_definitions(tarvo_ui PUBLIC TARVO_HAVE_MULTIMEDIA=1)
endif()
tarvo_warnings(tarvo_ui)

add_executable(tarvo ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(tarvo PRIVATE tarvo_ui)
target_link_libraries(tarvo PRIVATE CLI11::CLI11)
tarvo_warnings(tarvo)

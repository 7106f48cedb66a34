include(GoogleTest)

# tarvo_add_test(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS l...] [TIMEOUT s])
# One test program per unit; every GoogleTest case becomes its own ctest test.
function(tarvo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  tarvo_warnings(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Each property takes exactly one value here: a list would shift the name/value pairs.
  set(props TIMEOUT ${T_TIMEOUT}
            ENVIRONMENT "TARVO_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
            ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
  if(T_LABELS)
    list(JOIN T_LABELS "," label_text)
    list(APPEND props LABELS "${label_text}")
  endif()
  # Tests that talk to a simulated wall in real time run alone, so that a busy machine
  # does not push a reply past its time-out.
  if("integration" IN_LIST T_LABELS)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} PROPERTIES ${props} DISCOVERY_TIMEOUT 60)
endfunction()


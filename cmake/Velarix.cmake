# Folders (relative to the repository root) to leave out of a build, e.g.
# -DVELARIX_EXCLUIR="app/ui;engine/report" while a colleague has them half-written.
set(VELARIX_EXCLUIR "" CACHE STRING "Pastas a ignorar na configuração")

# velarix_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS ...])
# One test executable per unit, run by CTest with the repository's paths in the environment.
function(velarix_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  add_dependencies(${T_NAME} velarix_resources)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    VELARIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VELARIX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VELARIX_RESOURCES_DIR="${VELARIX_RESOURCES_DIR}"
    VELARIX_PROGRAM_DIR="${CMAKE_BINARY_DIR}/bin"
    VELARIX_SHARED_DATA_DIR="${VELARIX_SHARED_DATA_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELARIX_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
function(velarix_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${child})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt AND NOT rel IN_LIST VELARIX_EXCLUIR)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# The program folder of a build: every program file lands in bin/, beside a copy of what
# the program ships (Schemas/NFe, endpoint table, templates, tables, DDL).
set(VELARIX_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)
if(NOT TARGET velarix_resources)
  add_custom_target(velarix_resources ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources ${CMAKE_BINARY_DIR}/bin
    COMMENT "Copiando recursos para a pasta do programa")
endif()
function(velarix_program_folder target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELARIX_PROGRAM_DIR})
  add_dependencies(${target} velarix_resources)
endfunction()

# The layers point one way: nothing in core, db, engine (but its report preview window) or
# the service libraries of registers, issuing and update may link Qt Widgets, however
# indirectly. Checked once every folder is configured; a breach stops the configuration.
function(velarix_coleta_alvos pasta saida)
  get_property(alvos DIRECTORY ${pasta} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(filhas DIRECTORY ${pasta} PROPERTY SUBDIRECTORIES)
  foreach(filha ${filhas})
    velarix_coleta_alvos(${filha} sub)
    list(APPEND alvos ${sub})
  endforeach()
  set(${saida} ${alvos} PARENT_SCOPE)
endfunction()

function(velarix_dependencias alvo saida)
  set(vistos "")
  set(fila ${alvo})
  while(fila)
    list(POP_FRONT fila atual)
    if(atual IN_LIST vistos)
      continue()
    endif()
    list(APPEND vistos ${atual})
    if(NOT TARGET ${atual})
      continue()
    endif()
    get_target_property(tipo ${atual} TYPE)
    set(libs "")
    if(NOT tipo STREQUAL "INTERFACE_LIBRARY")
      get_target_property(diretas ${atual} LINK_LIBRARIES)
      if(diretas)
        list(APPEND libs ${diretas})
      endif()
    endif()
    get_target_property(publicas ${atual} INTERFACE_LINK_LIBRARIES)
    if(publicas)
      list(APPEND libs ${publicas})
    endif()
    foreach(lib ${libs})
      # $<LINK_ONLY:x> and similar wrappers around a target name
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      if(NOT lib MATCHES "^\\$<")
        list(APPEND fila ${lib})
      endif()
    endforeach()
  endwhile()
  set(${saida} ${vistos} PARENT_SCOPE)
endfunction()

function(velarix_verifica_camadas)
  set(violacoes "")
  foreach(pasta core db engine registers issuing update)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${pasta}/CMakeLists.txt OR pasta IN_LIST VELARIX_EXCLUIR)
      continue()
    endif()
    velarix_coleta_alvos(${CMAKE_SOURCE_DIR}/${pasta} alvos)
    foreach(alvo ${alvos})
      get_target_property(origem ${alvo} SOURCE_DIR)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${origem})
      # windows live in ui/ sub-folders, which may use Widgets
      if(rel MATCHES "(^|/)ui(/|$)")
        continue()
      endif()
      velarix_dependencias(${alvo} deps)
      foreach(proibida Qt6::Widgets Qt::Widgets Qt6::PrintSupport Qt6::WebEngineWidgets)
        if(proibida IN_LIST deps)
          list(APPEND violacoes "${alvo} (${rel}) -> ${proibida}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(violacoes)
    list(JOIN violacoes "\n  " texto)
    message(FATAL_ERROR "Camadas violadas: estas bibliotecas de serviço ligam Qt Widgets:\n  ${texto}")
  endif()
endfunction()

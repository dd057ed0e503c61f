# Configura il progetto come per Windows (tests/finto_windows.cmake) e fallisce
# per ogni errore di CMake, salvo quelli che vengono dalle librerie della
# macchina, che per Windows non hanno la libreria d'importazione.
# Uso: cmake -DRADICE=sorgenti -DCARTELLA=cartella -DGENERATORE=Ninja
#            -DCOMPILATORE_C=cc -DCOMPILATORE_CXX=c++ -DARCHITETTURA=x86_64-linux-gnu
#            -P configura_windows.cmake
file(REMOVE_RECURSE "${CARTELLA}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${RADICE}" -B "${CARTELLA}" -G "${GENERATORE}" -Wno-dev
          -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/finto_windows.cmake
          -DGLOBOSCATTI_ARCHITETTURA_LIBRERIE=${ARCHITETTURA}
          -DCMAKE_C_COMPILER=${COMPILATORE_C} -DCMAKE_CXX_COMPILER=${COMPILATORE_CXX}
          -DGLOBOSCATTI_TEST=ON -DGLOBOSCATTI_BENCH=ON
  OUTPUT_VARIABLE uscita ERROR_VARIABLE errori RESULT_VARIABLE esito)
# Ogni errore va da un "CMake Error" al seguente (";" e parentesi quadre del
# testo non servono, e in una lista separano o raggruppano gli elementi).
string(REPLACE ";" "," errori "${errori}")
string(REPLACE "[" "(" errori "${errori}")
string(REPLACE "]" ")" errori "${errori}")
string(REPLACE "CMake Error" ";CMake Error" blocchi "${errori}")
set(veri "")
foreach(blocco IN LISTS blocchi)
  if(blocco MATCHES "^CMake Error" AND NOT blocco MATCHES "IMPORTED_IMPLIB not set for imported target")
    string(APPEND veri "${blocco}")
  endif()
endforeach()
if(NOT veri STREQUAL "")
  message(FATAL_ERROR "la configurazione per Windows ha errori:\n${veri}")
endif()
if(NOT uscita MATCHES "Configuring done")
  message(FATAL_ERROR "la configurazione per Windows non è finita (${esito}):\n${uscita}\n${errori}")
endif()
# Era davvero Windows.
file(READ "${CARTELLA}/CMakeFiles/${CMAKE_VERSION}/CMakeSystem.cmake" sistema)
if(NOT sistema MATCHES "set\\(CMAKE_SYSTEM_NAME \"Windows\"\\)")
  message(FATAL_ERROR "la configurazione non era per Windows:\n${sistema}")
endif()
message(STATUS "configurazione per Windows senza errori propri")

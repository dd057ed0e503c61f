# Prova il controllo delle inclusioni su piccoli alberi di sorgenti generati qui:
# ogni caso scrive un file (un'inclusione, o una libreria in un CMakeLists.txt)
# e sa se il controllo deve fallire.
# Uso: cmake -DCONTROLLO=<piani_inclusi.cmake> -DCARTELLA=<cartella di lavoro> -P prova_piani_inclusi.cmake
cmake_minimum_required(VERSION 3.22)
set(_casi
  "geo_paesi/confini.cpp|mappa/mappa.hpp|fallisce"
  "testo/utf8.cpp|geo_paesi/paesi.hpp|fallisce"
  "statistiche/viaggi.hpp|analisi/analisi.hpp|fallisce"
  "analisi/analisi.cpp|mappa/pagina_web.hpp|fallisce"
  "mappa/mappa.cpp|app/apri.hpp|fallisce"
  "analisi/punto_foto.hpp|testo/utf8.hpp|fallisce"
  "statistiche/viaggi.hpp|analisi/punto_foto.hpp|passa"
  "geo_paesi/paesi.cpp|testo/ascii.hpp|passa"
  "mappa/pannello.cpp|statistiche/formato.hpp|passa"
  "app/finestra.cpp|finestra.moc|passa"
  "analisi/metadati.cpp|analisi/miniature.hpp|passa"
  "mappa/mappa.cpp|geo_paesi/confini.hpp|fallisce"
  "statistiche/viaggi.cpp|geo_paesi/interni.hpp|fallisce"
  "geo_paesi/paesi.hpp|geo_paesi/confini.hpp|fallisce"
  "geo_paesi/paesi.cpp|geo_paesi/interni.hpp|passa"
  "geo_paesi/interni.hpp|geo_paesi/confini.hpp|passa"
  "geo_paesi/confini.hpp|geo_paesi/indice.hpp|passa"
  "nuova/CMakeLists.txt|globoscatti_nuova STATIC nuova.cpp|fallisce"
  "testo/CMakeLists.txt|globoscatti_testo STATIC utf8.cpp|passa")
set(_errori "")
foreach(caso IN LISTS _casi)
  string(REPLACE "|" ";" parti "${caso}")
  list(GET parti 0 sorgente)
  list(GET parti 1 incluso)
  list(GET parti 2 atteso)
  set(radice ${CARTELLA}/albero)
  file(REMOVE_RECURSE ${radice})
  # Un CMakeLists.txt riceve una libreria, un sorgente un'inclusione.
  if(sorgente MATCHES "CMakeLists.txt$")
    file(WRITE ${radice}/${sorgente} "add_library(${incluso})\n")
  else()
    file(WRITE ${radice}/${sorgente} "#include <vector>\n  #  include \"${incluso}\"\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DRADICE=${radice} -P ${CONTROLLO}
                  RESULT_VARIABLE esito OUTPUT_QUIET ERROR_QUIET)
  if(esito EQUAL 0)
    set(ottenuto passa)
  else()
    set(ottenuto fallisce)
  endif()
  if(NOT ottenuto STREQUAL atteso)
    list(APPEND _errori "${sorgente} che include ${incluso}: il controllo ${ottenuto}, doveva: ${atteso}")
  endif()
endforeach()
file(REMOVE_RECURSE ${CARTELLA}/albero)
if(_errori)
  list(JOIN _errori "\n  " _elenco)
  message(FATAL_ERROR "${_elenco}")
endif()

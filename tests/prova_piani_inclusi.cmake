# Prova il controllo delle inclusioni su piccoli alberi di sorgenti generati qui:
# ogni caso scrive un file (un'inclusione, o una libreria in un CMakeLists.txt)
# e sa se il controllo deve fallire.
# Uso: cmake -DCONTROLLO=<piani_inclusi.cmake> -DCARTELLA=<cartella di lavoro> -P prova_piani_inclusi.cmake
cmake_minimum_required(VERSION 3.22)
# Un caso: sorgente | inclusione (tra < > se scritta così) | esito atteso |
# file che esistono nell'albero, separati da virgole.
set(_casi
  "geo_paesi/confini.cpp|mappa/mappa.hpp|fallisce|mappa/include/mappa/mappa.hpp"
  "testo/utf8.cpp|geo_paesi/paesi.hpp|fallisce|geo_paesi/include/geo_paesi/paesi.hpp"
  "statistiche/viaggi.cpp|analisi/analisi.hpp|fallisce|analisi/include/analisi/analisi.hpp"
  "analisi/analisi.cpp|cache_esami/sqlite.hpp|fallisce|cache_esami/sqlite.hpp"
  "mappa/mappa.cpp|app/riga_di_comando.hpp|fallisce|app/include/app/riga_di_comando.hpp"
  "mappa/mappa.cpp|<app/apri.hpp>|fallisce|app/include/app/apri.hpp"
  "mappa/mappa.cpp|../app/include/app/apri.hpp|fallisce|app/include/app/apri.hpp"
  "mappa/mappa.cpp|../geo_paesi/confini.hpp|fallisce|geo_paesi/confini.hpp"
  "mappa/mappa.cpp|../../fuori.hpp|fallisce"
  "foto/include/foto/punto_foto.hpp|geo_paesi/paesi.hpp|fallisce|geo_paesi/include/geo_paesi/paesi.hpp"
  "statistiche/viaggi.hpp|foto/punto_foto.hpp|passa|foto/include/foto/punto_foto.hpp"
  "geo_paesi/paesi.cpp|<testo/ascii.hpp>|passa|testo/include/testo/ascii.hpp"
  "app/finestra.cpp|finestra.moc|passa"
  "mappa/mappa.cpp|<vips/vips8>|passa"
  "esame/metadati.cpp|esame/miniature.hpp|passa|esame/include/esame/miniature.hpp"
  "esame/metadati.cpp|esame/intestazione_jpeg.hpp|fallisce|esame/intestazione_jpeg.hpp"
  "analisi/analisi.cpp|../analisi/elenco_file.hpp|passa|analisi/elenco_file.hpp"
  "mappa/mappa.cpp|geo_paesi/confini.hpp|fallisce|geo_paesi/confini.hpp"
  "statistiche/viaggi.cpp|geo_paesi/interni.hpp|fallisce|geo_paesi/interni.hpp"
  "geo_paesi/include/geo_paesi/paesi.hpp|confini.hpp|fallisce|geo_paesi/confini.hpp"
  "geo_paesi/paesi.cpp|interni.hpp|passa|geo_paesi/interni.hpp"
  "geo_paesi/interni.hpp|confini.hpp|passa|geo_paesi/confini.hpp"
  "nuova/CMakeLists.txt|globoscatti_nuova STATIC nuova.cpp|fallisce"
  "testo/CMakeLists.txt|globoscatti_testo STATIC utf8.cpp|passa")
set(_errori "")
foreach(caso IN LISTS _casi)
  string(REPLACE "|" ";" parti "${caso}")
  list(GET parti 0 sorgente)
  list(GET parti 1 incluso)
  list(GET parti 2 atteso)
  set(esistenti "")
  list(LENGTH parti quante)
  if(quante GREATER 3)
    list(GET parti 3 esistenti)
    string(REPLACE "," ";" esistenti "${esistenti}")
  endif()
  set(radice ${CARTELLA}/albero)
  file(REMOVE_RECURSE ${radice})
  foreach(esistente IN LISTS esistenti)
    file(WRITE ${radice}/${esistente} "#pragma once\n")
  endforeach()
  # Un CMakeLists.txt riceve una libreria, un sorgente un'inclusione.
  if(sorgente MATCHES "CMakeLists.txt$")
    file(WRITE ${radice}/${sorgente} "add_library(${incluso})\n")
  else()
    if(NOT incluso MATCHES "^<")
      set(incluso "\"${incluso}\"")
    endif()
    file(WRITE ${radice}/${sorgente} "#include <vector>\n  #  include ${incluso}\n")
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

# Controlla che nessun sorgente includa un header di un piano più alto, un
# interno di un'altra componente, o un file di un'altra componente per un
# percorso relativo (../); legge le inclusioni tra virgolette e tra < >.
# Il compilatore ferma già quasi tutto (ogni componente mostra solo la sua
# cartella include/); questo è il controllo di riserva, anche per chi compila
# con altri include path.
# Uso: cmake -DRADICE=<cartella dei sorgenti> -P piani_inclusi.cmake
# I piani, dal basso: testo, foto, geo_paesi, statistiche, cache_esami, esame,
# lavoratori, analisi, mappa, app; i programmi (programmi/) stanno in cima.
# Una cartella in cima con una libreria e senza piano è un errore anch'essa.
# Gli header pubblici stanno in <componente>/include/<componente>/; gli interni
# accanto ai sorgenti, inclusi per nome dai soli file della loro componente.
cmake_minimum_required(VERSION 3.22)
if(NOT DEFINED RADICE)
  message(FATAL_ERROR "manca -DRADICE=<cartella dei sorgenti>")
endif()

set(_componenti testo foto geo_paesi statistiche cache_esami esame lavoratori analisi mappa app programmi)
set(_piano 0)
foreach(componente IN LISTS _componenti)
  set(_piano_${componente} ${_piano})
  math(EXPR _piano "${_piano} + 1")
endforeach()

# La componente di un percorso relativo alla radice ("mappa/mappa.cpp"); vuota
# se il percorso non è di una componente.
function(componente_di percorso uscita)
  string(REGEX MATCH "^[a-z_]+/" cartella "${percorso}")
  string(REGEX REPLACE "/$" "" cartella "${cartella}")
  if(cartella AND cartella IN_LIST _componenti)
    set(${uscita} ${cartella} PARENT_SCOPE)
  else()
    set(${uscita} "" PARENT_SCOPE)
  endif()
endfunction()

set(_violazioni "")

# Ogni cartella in cima che definisce una libreria è una componente: deve avere
# il suo piano qui, altrimenti le sue inclusioni sfuggirebbero al controllo.
file(GLOB _liste RELATIVE ${RADICE} ${RADICE}/*/CMakeLists.txt)
foreach(lista IN LISTS _liste)
  get_filename_component(cartella "${lista}" DIRECTORY)
  file(STRINGS ${RADICE}/${lista} _librerie REGEX "^[ \t]*add_library[ \t]*\\(")
  if(_librerie AND NOT cartella IN_LIST _componenti)
    list(APPEND _violazioni "${cartella}/ definisce una libreria ma non ha un piano in tests/piani_inclusi.cmake")
  endif()
endforeach()

foreach(componente IN LISTS _componenti)
  file(GLOB_RECURSE _file RELATIVE ${RADICE}
       ${RADICE}/${componente}/*.cpp ${RADICE}/${componente}/*.hpp ${RADICE}/${componente}/*.h)
  foreach(sorgente IN LISTS _file)
    get_filename_component(cartella_sorgente "${sorgente}" DIRECTORY)
    set(pubblico FALSE)
    if(sorgente MATCHES "^${componente}/include/")
      set(pubblico TRUE)
    endif()
    file(STRINGS ${RADICE}/${sorgente} _inclusioni REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(riga IN LISTS _inclusioni)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" incluso "${riga}")
      if(incluso MATCHES "(^|/)\\.\\./")
        get_filename_component(arrivo "${RADICE}/${cartella_sorgente}/${incluso}" ABSOLUTE)
        file(RELATIVE_PATH arrivo "${RADICE}" "${arrivo}")
        componente_di("${arrivo}" altra)
        if(NOT altra STREQUAL componente AND (altra OR arrivo MATCHES "^\\.\\./"))
          list(APPEND _violazioni "${sorgente} include ${incluso}: un percorso relativo fuori dalla sua componente")
        endif()
        continue()
      endif()
      if(NOT incluso MATCHES "/")
        # Un interno per nome: solo accanto al file che lo include, e mai da
        # un header pubblico (lo porterebbe fuori).
        if(pubblico AND riga MATCHES "\"" AND NOT EXISTS "${RADICE}/${cartella_sorgente}/${incluso}")
          list(APPEND _violazioni "${sorgente} è pubblico e include l'interno ${incluso}")
        endif()
        continue()
      endif()
      componente_di("${incluso}" altra)
      if(NOT altra)
        continue()
      endif()
      if(_piano_${altra} GREATER _piano_${componente})
        list(APPEND _violazioni "${sorgente} include ${incluso}, di un piano più alto")
      elseif(NOT EXISTS "${RADICE}/${altra}/include/${incluso}")
        list(APPEND _violazioni "${sorgente} include ${incluso}, che non è un header pubblico di ${altra}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_violazioni)
  list(JOIN _violazioni "\n  " _elenco)
  message(FATAL_ERROR "inclusioni non ammesse:\n  ${_elenco}")
endif()
message(STATUS "inclusioni in ordine di piano, interni al loro posto")

# File di toolchain per la sola configurazione: il sistema di destinazione è
# Windows, i compilatori sono quelli della macchina e non si provano, le librerie
# si cercano fra quelle della macchina (GLOBOSCATTI_ARCHITETTURA_LIBRERIE, la
# sua CMAKE_LIBRARY_ARCHITECTURE). Non compila nulla di usabile: serve a vedere
# che i CMakeLists di Windows non nominano bersagli che lì non esistono.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10)
set(CMAKE_C_COMPILER_WORKS 1)
set(CMAKE_CXX_COMPILER_WORKS 1)
set(CMAKE_SIZEOF_VOID_P 8)
set(CMAKE_LIBRARY_ARCHITECTURE "${GLOBOSCATTI_ARCHITETTURA_LIBRERIE}")

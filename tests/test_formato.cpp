// Formati di visualizzazione.
#include <gtest/gtest.h>

#include "statistiche/formato.hpp"

using namespace globoscatti::statistiche;

TEST(Utf8Valido, SostituisceLeSequenzeNonValide) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct caso { std::string dentro, fuori; };
    const caso casi[] = {
        {"foto.jpg", "foto.jpg"},
        {"caff\xC3\xA8 \xF0\x9F\x93\xB7", "caff\xC3\xA8 \xF0\x9F\x93\xB7"},  // è e una fotocamera
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xC3", fffd},                              // sequenza troncata a fine testo
        {"\xE2\x82" "x", fffd + "x"},                // troncata in mezzo: un solo sostituto
        {"\xC0\xAF", fffd + fffd},                   // forma troppo lunga
        {"\xED\xA0\x80", fffd + fffd + fffd},        // surrogato
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // oltre U+10FFFF
        {"", ""},
    };
    for (const auto& c : casi) EXPECT_EQ(utf8_valido(c.dentro), c.fuori) << c.dentro;
}

// Piccoli aiuti per il testo: UTF-8 valido, maiuscole ASCII, percorsi in UTF-8,
// cause degli errori di sistema, letture e scritture a una posizione.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ios>
#include <stdexcept>
#include <string>
#include <system_error>
#include <string_view>
#include <utility>

#include "testo/ascii.hpp"
#include "testo/descrittori.hpp"
#include "testo/errori_sistema.hpp"
#include "testo/percorso.hpp"
#include "testo/utf8.hpp"

using namespace globoscatti::testo;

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
        // Ai bordi di ogni intervallo del primo e del secondo byte.
        {"\x7F", "\x7F"},
        {"\xC1\xBF", fffd + fffd},                   // forma troppo lunga di U+007F
        {"\xC2\x80", "\xC2\x80"},                    // U+0080
        {"\xE0\xA0\x80", "\xE0\xA0\x80"},            // U+0800
        {"\xE0\x9F\xBF", fffd + fffd + fffd},        // forma troppo lunga di U+07FF
        {"\xED\x9F\xBF", "\xED\x9F\xBF"},            // U+D7FF, ultimo prima dei surrogati
        {"\xEE\x80\x80", "\xEE\x80\x80"},            // U+E000, primo dopo
        {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},            // U+FFFF
        {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},    // U+10000
        {"\xF0\x8F\xBF\xBF", fffd + fffd + fffd + fffd},  // forma troppo lunga di U+FFFF
        {"\xF3\xBF\xBF\xBF", "\xF3\xBF\xBF\xBF"},    // U+FFFFF
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},    // U+10FFFF
        {"\xF5\x80\x80\x80", fffd + fffd + fffd + fffd},
        {"\xF0\x9F\x93" "x", fffd + "x"},            // quattro byte interrotti al quarto
        {"\xE2\x82\xAC\x80", "\xE2\x82\xAC" + fffd},  // € e una continuazione sola
    };
    for (const auto& c : casi) EXPECT_EQ(utf8_valido(c.dentro), c.fuori) << c.dentro;
}

TEST(LeggiUtf8, PuntoDiCodiceELunghezza) {
    struct caso { std::string testo; std::size_t inizio; char32_t punto; std::size_t lunghezza; bool valido; };
    const caso casi[] = {
        {"a", 0, U'a', 1, true},
        {"x\x7F", 1, 0x7F, 1, true},
        {"\xC2\x80", 0, 0x80, 2, true},
        {"caff\xC3\xA8", 4, 0xE8, 2, true},
        {"\xDF\xBF", 0, 0x7FF, 2, true},
        {"\xE0\xA0\x80", 0, 0x800, 3, true},
        {"\xE2\x82\xAC", 0, 0x20AC, 3, true},
        {"\xED\x9F\xBF", 0, 0xD7FF, 3, true},
        {"\xEF\xBF\xBF", 0, 0xFFFF, 3, true},
        {"\xF0\x90\x80\x80", 0, 0x10000, 4, true},
        {"\xF0\x9F\x87\xAE", 0, 0x1F1EE, 4, true},
        {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4, true},
        // Non valide: U+FFFD e il prefisso che poteva ancora esserlo.
        {"\x80", 0, 0xFFFD, 1, false},                  // continuazione sola
        {"\xFF", 0, 0xFFFD, 1, false},
        {"\xC3", 0, 0xFFFD, 1, false},                  // troncata a fine testo
        {"\xE2\x82", 0, 0xFFFD, 2, false},
        {"\xF0\x9F\x93" "x", 0, 0xFFFD, 3, false},     // interrotta al quarto byte
        {"\xC0\xAF", 0, 0xFFFD, 1, false},              // forma troppo lunga
        {"\xE0\x9F\xBF", 0, 0xFFFD, 1, false},
        {"\xF0\x8F\xBF\xBF", 0, 0xFFFD, 1, false},
        {"\xED\xA0\x80", 0, 0xFFFD, 1, false},         // surrogato
        {"\xF4\x90\x80\x80", 0, 0xFFFD, 1, false},    // oltre U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0xFFFD, 1, false},
    };
    for (const auto& c : casi) {
        const carattere_utf8 letto = leggi_utf8(c.testo, c.inizio);
        EXPECT_EQ(letto.punto, c.punto) << c.testo;
        EXPECT_EQ(letto.lunghezza, c.lunghezza) << c.testo;
        EXPECT_EQ(letto.valido, c.valido) << c.testo;
    }
}

// Ogni byte: cambiano solo le 26 lettere ASCII, tutto il resto (anche i byte di
// una sequenza UTF-8) resta com'è.
TEST(Ascii, CambiaSoloLeLettereDaAaZ) {
    constexpr std::string_view maiuscole = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr std::string_view minuscole = "abcdefghijklmnopqrstuvwxyz";
    for (int v = 0; v < 256; ++v) {
        const char c = static_cast<char>(v);
        const auto in_maiuscole = maiuscole.find(c), in_minuscole = minuscole.find(c);
        const char attesa_minuscola = in_maiuscole != std::string_view::npos ? minuscole[in_maiuscole] : c;
        const char attesa_maiuscola = in_minuscole != std::string_view::npos ? maiuscole[in_minuscole] : c;
        EXPECT_EQ(minuscola_ascii(c), attesa_minuscola) << v;
        EXPECT_EQ(maiuscola_ascii(c), attesa_maiuscola) << v;
    }
}

TEST(PercorsoUtf8, AndataERitorno) {
    for (const std::string nome : {"foto.jpg", "caff\xC3\xA8/\xE5\x86\x99\xE7\x9C\x9F.jpg", ""}) {
        EXPECT_EQ(testo_utf8(percorso_da_utf8(nome)), nome);
        EXPECT_EQ(percorso_da_utf8(nome), std::filesystem::u8path(nome));
    }
}

TEST(PercorsoPerUrl, CodificaOgniByteFuoriDaiNonRiservati) {
    const std::pair<std::string, std::string> casi[] = {
        {"/tmp/Az09-._~/x.html", "/tmp/Az09-._~/x.html"},
        {"/a b/v#1 100%?q=1&r=2.html", "/a%20b/v%231%20100%25%3Fq%3D1%26r%3D2.html"},
        {"l'è città.html", "l%27%C3%A8%20citt%C3%A0.html"},
        {"C:\\x:y;@+,$!*()[]\"<>|`^{}", "C%3A%5Cx%3Ay%3B%40%2B%2C%24%21%2A%28%29%5B%5D%22%3C%3E%7C%60%5E%7B%7D"},
        // Byte che non sono UTF-8 valido e caratteri di controllo, uno per uno.
        {std::string("caf\xE9\x01\x7F\xFF", 7), "caf%E9%01%7F%FF"},
        {"", ""},
    };
    for (const auto& [percorso, url] : casi) EXPECT_EQ(percorso_per_url(percorso), url) << percorso;
}

#if !defined(_WIN32)
// Letture e scritture a una posizione: quanto c'è da quel punto (0 alla fine e
// oltre), il buco riempito di zeri, e la posizione del descrittore sempre ferma.
TEST(Descrittori, LeggiEScriviAUnaPosizioneSenzaSpostarla) {
    std::string modello = (std::filesystem::temp_directory_path() / "prova-descrittori-XXXXXX").string();
    const int fd = ::mkstemp(modello.data());
    ASSERT_GE(fd, 0);
    ::unlink(modello.c_str());
    ASSERT_EQ(::write(fd, "0123456789", 10), 10);
    ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);

    struct caso { std::uint64_t posizione; std::size_t n; std::string letti; };
    const caso casi[] = {{0, 4, "0123"}, {6, 10, "6789"}, {9, 1, "9"}, {10, 5, ""}, {100, 5, ""}, {3, 0, ""}};
    for (const auto& c : casi) {
        std::string dove(c.n, '\0');
        const long long n = leggi_a(fd, dove.data(), c.n, c.posizione);
        EXPECT_EQ(n, static_cast<long long>(c.letti.size())) << c.posizione;
        EXPECT_EQ(dove.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0), c.letti) << c.posizione;
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3) << c.posizione;
    }

    EXPECT_EQ(scrivi_a(fd, "ab", 2, 12), 2);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3);
    EXPECT_EQ(dimensione_file(fd), 14u);
    std::string tutto(14, 'x');
    EXPECT_EQ(leggi_a(fd, tutto.data(), tutto.size(), 0), 14);
    EXPECT_EQ(tutto, std::string("0123456789\0\0ab", 14));
    // La lettura in sequenza riprende da dove era.
    char dopo[2];
    EXPECT_EQ(::read(fd, dopo, 2), 2);
    EXPECT_EQ(std::string(dopo, 2), "34");
    ::close(fd);

    // Un descrittore chiuso: -1 ed errno.
    char b;
    errno = 0;
    EXPECT_EQ(leggi_a(fd, &b, 1, 0), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(scrivi_a(fd, &b, 1, 0), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(dimensione_file(fd));
}
#endif

// Le cause comuni in italiano, le altre come le dice il sistema; negli errori
// di sistema la causa sostituisce il messaggio inglese, il resto del testo resta.
TEST(ErroriDiSistema, CauseComuniInItaliano) {
    const std::pair<int, std::string> casi[] = {
        {EACCES, "permesso negato"},
        {ENOSPC, "spazio esaurito sul disco"},
        {EROFS, "file system in sola lettura"},
        {ENOENT, "file o cartella inesistente"},
        {EFBIG, "file troppo grande"},
        {EMFILE, "troppi file aperti"},
        {ENFILE, "troppi file aperti nel sistema"},
        {ENOMEM, "memoria insufficiente"},
        {EAGAIN, "risorsa temporaneamente non disponibile"},
        {EPIPE, std::strerror(EPIPE)},
        {EISDIR, std::strerror(EISDIR)},
    };
    for (const auto& [codice, atteso] : casi) {
        SCOPED_TRACE(codice);
        EXPECT_EQ(causa_errore(codice), atteso);
        EXPECT_EQ(causa_errore(std::error_code(codice, std::generic_category())), atteso);
        EXPECT_EQ(causa_errore(std::error_code(codice, std::system_category())), atteso);
        EXPECT_EQ(testo_eccezione(std::system_error(codice, std::generic_category(), "scrittura sulla console")),
                  "scrittura sulla console: " + atteso);
        EXPECT_EQ(testo_eccezione(std::system_error(codice, std::generic_category())), atteso);
        EXPECT_EQ(testo_eccezione(std::filesystem::filesystem_error(
                      "cannot create directories", "/foto/è", std::error_code(codice, std::generic_category()))),
                  "operazione sul file system non riuscita su '/foto/è': " + atteso);
        EXPECT_EQ(testo_eccezione(std::filesystem::filesystem_error(
                      "cannot copy", "/a", "/b", std::error_code(codice, std::generic_category()))),
                  "operazione sul file system non riuscita su '/a' e '/b': " + atteso);
    }
    // Un codice di un'altra categoria ha il suo messaggio; un'eccezione qualsiasi il suo what().
    const std::error_code flusso = std::make_error_code(std::io_errc::stream);
    EXPECT_EQ(causa_errore(flusso), flusso.message());
    EXPECT_EQ(testo_eccezione(std::runtime_error("impossibile scrivere il file 'x': permesso negato")),
              "impossibile scrivere il file 'x': permesso negato");
}

// I lavoratori degli esami: i file si affidano uno alla volta e gli esiti
// escono nell'ordine in cui sono stati affidati. Dietro ci sono i processi del
// programma degli esami (uno per esame in parallelo) o, se quel programma non
// parte, un gruppo di thread; in entrambi i casi con un bilancio di memoria
// comune.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "esame/esame.hpp"

namespace globoscatti::lavoratori {

class esami_in_ordine {
public:
    virtual ~esami_in_ordine() = default;
    // Affida il file seguente.
    virtual void affida(const std::filesystem::path& file) = 0;
    // L'esito del primo file affidato e non ancora preso, se è pronto.
    virtual std::optional<esame::esito_esame> primo() = 0;
    // Attende che qualcosa cambi: un esame finito o (sui thread) un breve tempo.
    virtual void aspetta() = 0;
    // Quanti file, dal primo affidato, hanno tutti l'esame cominciato.
    virtual std::size_t iniziati() = 0;
    // Un nuovo esame dei file, con tutti gli esiti affidati già presi: gli
    // esiti nello stesso ordine. Sui thread i file si riesaminano uno alla
    // volta, perché i messaggi di libvips di più file non si mescolino; nei
    // processi anche, se chiesto (dopo un guasto del sistema: un esame solo
    // alla volta gli chiede meno risorse).
    virtual std::vector<esame::esito_esame> riesamina(const std::vector<std::filesystem::path>& file,
                                                      bool uno_alla_volta = false) = 0;
};

// `numero` esami insieme: nei processi avviati in anticipo, o in nuovi se il
// loro programma parte, altrimenti su `numero` thread.
std::unique_ptr<esami_in_ordine> esami_in_parallelo(std::size_t numero);

// Quanti esami insieme: quelli chiesti (0: uno per core), al più quanti il
// limite dei descrittori del processo ne lascia.
std::size_t esami_insieme(std::size_t chiesti);

// I descrittori che un esame tiene aperti al più (la foto e la sua copia nella
// sorgente di libvips, con due di margine) e quelli lasciati al resto del
// programma (console, pagina, finestra): i thread sono tanti quanti il limite
// del processo ne lascia aprire insieme, almeno uno.
inline constexpr std::uint64_t DESCRITTORI_PER_ESAME = 4;
inline constexpr std::uint64_t RISERVA_DESCRITTORI = 32;
std::size_t _thread_per_descrittori(std::uint64_t limite);

// Il programma degli esami in parallelo: quello scelto con
// scegli_programma_esami, altrimenti NOME_PROGRAMMA_ESAMI fra gli ausiliari
// dell'eseguibile in esecuzione (testo::programma_ausiliario: accanto, o
// installato in libexec/globoscatti; vuoto se il sistema non dice dove sta).
inline constexpr std::string_view NOME_PROGRAMMA_ESAMI = "globoscatti-esame";
std::filesystem::path programma_esami();
void scegli_programma_esami(std::filesystem::path programma);

// Avvia subito `numero` processi degli esami (se più di uno): il loro avvio
// (librerie, libvips) si sovrappone al lavoro di chi li chiede, e i prossimi
// esami in parallelo li usano invece di avviarne altri. Se nessuno li usa si
// chiudono all'uscita, o prima con rinuncia_agli_esami_in_anticipo. Se il
// programma degli esami non parte, nulla cambia.
void avvia_esami_in_anticipo(std::size_t numero);
void rinuncia_agli_esami_in_anticipo();

}  // namespace globoscatti::lavoratori

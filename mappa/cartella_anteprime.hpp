// La cartella delle anteprime di una pagina. Le anteprime di una corsa vanno in
// una cartella nuova accanto a quella definitiva; la nuova prende il posto della
// vecchia solo insieme alla pagina, così una pagina vecchia tiene sempre le sue
// anteprime, anche se la corsa fallisce o viene interrotta.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace globoscatti::mappa {

class cartella_anteprime {
public:
    // Controlla la cartella definitiva prima di scrivere qualunque anteprima: se
    // esiste deve essere una cartella vera (non un link) già scritta dal
    // programma, oppure vuota. Poi crea la nuova accanto, con il segno che la
    // visita delle foto riconosce (NOME_SEGNO_ANTEPRIME, analisi.hpp). Lancia
    // std::runtime_error con il percorso e la causa.
    explicit cartella_anteprime(std::filesystem::path definitiva);
    ~cartella_anteprime();
    cartella_anteprime(const cartella_anteprime&) = delete;
    cartella_anteprime& operator=(const cartella_anteprime&) = delete;

    // Un file nuovo nella cartella nuova.
    void scrivi(const std::string& nome_file, std::string_view byte);
    // La vecchia si sposta da parte e la nuova prende il suo nome.
    void metti_al_posto();
    // Disfa metti_al_posto(): torna la vecchia, la nuova si cancella.
    void rimetti_la_vecchia();
    // Dopo la pagina: la vecchia messa da parte si cancella.
    void conferma();

    const std::filesystem::path& nuova() const { return nuova_; }

private:
    void disfa();  // con il blocco della pulizia tenuto

    std::filesystem::path definitiva_;
    std::filesystem::path nuova_;
    std::optional<std::filesystem::path> vecchia_;  // dove sta la vecchia messa da parte
    bool al_posto_ = false;
    bool confermata_ = false;
    std::size_t pulizia_ = 0;
};

}  // namespace globoscatti::mappa

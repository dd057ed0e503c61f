// La cartella delle anteprime di una pagina. Le anteprime di una corsa vanno in
// una cartella nuova accanto a quella definitiva; la nuova prende il posto della
// vecchia solo insieme alla pagina, così una pagina vecchia tiene sempre le sue
// anteprime, anche se la corsa fallisce o viene interrotta.
//
// I file si scrivono su alcuni thread della cartella: migliaia di file piccoli
// costano quasi solo al file system, e lì le scritture si sovrappongono. In
// attesa di essere scritti ce ne sono pochi alla volta.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace globoscatti::mappa {

// Una cartella di anteprime che la pagina non usa più (ora le ha dentro di sé)
// si toglie, se è una cartella vera con il segno del programma; altrimenti resta.
void togli_cartella_non_usata(const std::filesystem::path& cartella);

// I provvisori lasciati nella cartella da corse uccise (SIGKILL, un crollo):
// si tolgono solo quelli con il nome esatto dei provvisori del programma e il
// numero di un processo che non c'è più; una cartella solo se ha il segno del
// programma o è vuota, un file solo se è un file regolare dell'utente.
void togli_provvisori_abbandonati(const std::filesystem::path& cartella);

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

    // Un file nuovo nella cartella nuova, scritto da uno dei thread. L'errore di
    // una scrittura (std::runtime_error con il percorso e la causa) si lancia
    // alla chiamata seguente, o al più tardi da metti_al_posto().
    void scrivi(const std::string& nome_file, std::string byte);
    // Aspetta che ogni file sia scritto; poi la vecchia si sposta da parte e la
    // nuova prende il suo nome.
    void metti_al_posto();
    // Disfa metti_al_posto(): torna la vecchia, la nuova si cancella.
    void rimetti_la_vecchia();
    // Dopo la pagina: la vecchia messa da parte si cancella.
    void conferma();

    const std::filesystem::path& nuova() const { return nuova_; }

private:
    void disfa();  // con il blocco della pulizia tenuto
    void scrittore();
    // Aspetta la fine delle scritture affidate e lancia il primo errore.
    void attendi_scritture();
    void ferma_scrittori();

    std::filesystem::path definitiva_;
    std::filesystem::path nuova_;
    std::optional<std::filesystem::path> vecchia_;  // dove sta la vecchia messa da parte
    bool al_posto_ = false;
    bool confermata_ = false;
    std::size_t pulizia_ = 0;

    std::mutex mutex_;
    std::condition_variable cambiata_;
    std::deque<std::pair<std::filesystem::path, std::string>> da_scrivere_;
    std::size_t in_scrittura_ = 0;
    std::exception_ptr errore_;
    bool fine_ = false;
    std::vector<std::thread> scrittori_;
    // Condiviso da chi scrive un file, esclusivo per disfare: la pulizia di
    // un'interruzione non trova un file a metà, e dopo nessun file nasce più.
    std::shared_mutex scritture_;
    bool disfatta_ = false;
};

}  // namespace globoscatti::mappa

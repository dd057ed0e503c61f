// Le scritture della cache su un thread proprio, con una connessione propria:
// chi analizza consegna gruppi di scritture e torna subito al suo lavoro, senza
// aspettare né i commit né i checkpoint del WAL con le loro attese del disco.
// In WAL chi legge non aspetta chi scrive: le ricerche restano sulla
// connessione del chiamante.
//
// Oltre al gruppo in scrittura la coda tiene un solo gruppo in attesa: se lo
// scrittore resta indietro, chi consegna aspetta, e la memoria non cresce con
// la raccolta. Il primo errore ferma lo scrittore: ciò che non è scritto si
// scarta, e chi consegna riceve quell'errore.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cache_esami/cache_esami.hpp"
#include "cache_esami/identita_file.hpp"
#include "sqlite.hpp"

namespace globoscatti::cache_esami {

struct voce_da_scrivere {
    std::string chiave;  // il percorso assoluto come il sistema lo tiene
    identita_file identita;
    esito_ricordato esito;
};

// Ciò che va nel database in una sola transazione breve: prima le
// cancellazioni, poi gli ultimi usi rinfrescati, poi gli esiti nuovi.
struct gruppo_scritture {
    std::vector<std::string> da_togliere;
    std::vector<std::string> da_rinfrescare;
    std::vector<voce_da_scrivere> da_scrivere;
    std::size_t byte = 0;  // chiavi e miniature

    void togli(std::string chiave);
    void rinfresca(std::string chiave);
    void scrivi(voce_da_scrivere voce);
    bool vuoto() const;
    // Oltre il numero di righe o i byte di un gruppo: è ora di consegnarlo.
    bool pieno() const;
};

class scrittore_cache {
public:
    // Avvia il thread, che scrive con `db` il database `file`. Lancia
    // std::system_error se non parte. Un gruppo che lascerebbe il disco senza il
    // suo margine libero (cartella_cache.hpp) ferma lo scrittore con SQLITE_FULL,
    // come un disco pieno; dopo un disco pieno il WAL si svuota e si accorcia.
    scrittore_cache(std::unique_ptr<connessione> db, std::filesystem::path file);
    // Scarta ciò che non è ancora scritto e aspetta la fine del thread.
    ~scrittore_cache();
    scrittore_cache(const scrittore_cache&) = delete;
    scrittore_cache& operator=(const scrittore_cache&) = delete;

    // Mette il gruppo in coda; se un altro vi aspetta già, attende che lo
    // scrittore lo prenda. Rilancia l'errore che ha fermato lo scrittore.
    void consegna(gruppo_scritture gruppo);
    // Rilancia l'errore che ha fermato lo scrittore, se ce n'è uno.
    void controlla() const;
    bool fermo() const;
    // Attende che tutto il consegnato sia scritto e che il thread finisca;
    // rilancia l'errore che l'ha fermato, se ce n'è uno.
    void concludi();

private:
    void lavora();
    void ferma();

    std::unique_ptr<connessione> db_;  // solo sul thread dello scrittore
    std::filesystem::path file_;
    std::mutex m_;
    std::condition_variable c_lavoro_;  // un gruppo in coda, o la fine
    std::condition_variable c_posto_;   // la coda libera, o lo scrittore fermo
    std::optional<gruppo_scritture> in_coda_;
    bool basta_ = false;   // dopo ciò che è in coda, il thread finisce
    bool scarta_ = false;  // il thread finisce senza scrivere ciò che è in coda
    // Scritto una volta sola, prima che fermo_ diventi vero.
    std::exception_ptr errore_;
    std::atomic<bool> fermo_{false};
    std::thread thread_;  // per ultimo: parte quando il resto è pronto
};

}  // namespace globoscatti::cache_esami

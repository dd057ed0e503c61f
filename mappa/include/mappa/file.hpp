// Scrittura dei file della pagina. La pagina segue regole diverse secondo chi
// ne ha scelto il percorso; le anteprime vanno in una cartella nuova che prende
// il posto della vecchia solo insieme alla pagina (cartella_anteprime.hpp).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace globoscatti::mappa {

// Chi ha scelto il percorso della pagina.
enum class percorso_scelto {
    // Nominato dall'utente: si scrive come farebbe la redirezione di una shell
    // (i link si seguono, un dispositivo o una FIFO si scrivono sul posto).
    dall_utente,
    // Scelto dal programma dentro una cartella il cui contenuto può venire da
    // chiunque: un link si sostituisce senza seguirlo, un file che non è
    // regolare ferma la scrittura.
    dal_programma,
};

// Il contenuto di un file dato per pezzi: la funzione passa i byte, in ordine,
// a quella che riceve. Così un contenuto grande va su disco senza stare tutto
// in memoria.
using contenuto_a_pezzi = std::function<void(const std::function<void(std::string_view)>& scrivi)>;

// La pagina in due tempi: il costruttore decide come scriverla e, se la può
// sostituire in un colpo, ne scrive già tutto il contenuto in un file
// provvisorio della stessa cartella; conferma() la mette al suo posto. Il
// contenuto si chiede una volta sola, quando si scrive: deve restare valido
// fino alla conferma. Un file
// regolare esistente tiene i suoi permessi; in una cartella in cui non si crea
// nulla si riscrive sul posto. Senza conferma il provvisorio sparisce, anche
// se il processo riceve SIGINT o SIGTERM. Lanciano std::runtime_error con il
// percorso e la causa; un'eccezione del contenuto passa così com'è, e anche
// allora il provvisorio sparisce.
class pagina_in_scrittura {
public:
    pagina_in_scrittura(const std::filesystem::path& percorso, percorso_scelto chi, contenuto_a_pezzi contenuto);
    pagina_in_scrittura(const std::filesystem::path& percorso, percorso_scelto chi, std::string_view contenuto);
    ~pagina_in_scrittura();
    pagina_in_scrittura(const pagina_in_scrittura&) = delete;
    pagina_in_scrittura& operator=(const pagina_in_scrittura&) = delete;

    void conferma();
    // Il file provvisorio, se la pagina ne ha uno (per le prove).
    const std::optional<std::filesystem::path>& provvisorio() const { return provvisorio_; }

private:
    void togli_provvisorio();

    std::filesystem::path mostrato_;      // il percorso come l'ha dato il chiamante
    std::filesystem::path destinazione_;  // dove si scrive davvero (i link dell'utente seguiti)
    percorso_scelto chi_;
    contenuto_a_pezzi contenuto_;
    std::optional<std::filesystem::path> provvisorio_;  // vuoto: si scrive sul posto
    std::size_t pulizia_ = 0;
};

// Un nome provvisorio corto e unico per questo processo, qualunque sia il nome
// definitivo: resta entro il limite del sistema anche per pagine dal nome lungo.
std::filesystem::path _nome_provvisorio(std::string_view suffisso);

// Crea il file, che non deve esistere (nemmeno come link), e vi scrive i byte.
void _scrivi_file_nuovo(const std::filesystem::path& percorso, std::string_view byte);

[[noreturn]] void _errore_scrittura(const std::filesystem::path& percorso, const std::string& causa);

}  // namespace globoscatti::mappa

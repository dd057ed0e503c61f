// L'analisi di una cartella che contiene un solo file di byte qualsiasi,
// foto.jpg: apertura, metadati, posizione, data, miniatura e paese sotto la
// guardia di ogni foto. Nessun crash, e il file si conta una volta sola: un
// record (con la sua miniatura), una foto senza posizione o un errore.
#include <cstdint>

#include "analisi/analisi.hpp"
#include "esame/lettura_immagini.hpp"
#include "foto/deposito_anteprime.hpp"
#include "comune.hpp"

using namespace globoscatti::foto;
using namespace globoscatti::esame;
using namespace globoscatti::analisi;
using globoscatti::fuzz::fallisci;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    globoscatti::esame::prepara_lettura_immagini();
    const auto percorso = globoscatti::fuzz::scrivi_temporaneo(dati, dimensione, "foto.jpg");
    const risultato_analisi r = analizza_cartella(percorso.parent_path());
    if (r.totale_foto != 1) fallisci("il file non è stato esaminato una volta");
    if (r.punti.size() + r.errori.size() + static_cast<std::size_t>(r.senza_gps) != 1)
        fallisci("il file non è contato una volta sola");
    for (const auto& p : r.punti)
        if (!r.anteprime->leggi(p.miniatura).starts_with("\xFF\xD8\xFF")) fallisci("record senza una miniatura JPEG");
    return 0;
}

#include "analisi/analisi.hpp"

#include <stdexcept>
#include <system_error>

#include <vips/vips8>

#include "analisi/metadati.hpp"
#include "analisi/miniature.hpp"
#include "geo_paesi/paesi.hpp"
#include "statistiche/viaggi.hpp"

namespace globoscatti::analisi {
namespace fs = std::filesystem;
namespace {

// Visita in profondità: prima i file della cartella nell'ordine dell'elenco,
// poi ogni sottocartella per intero. I link a cartelle non si seguono; gli altri
// link, anche rotti, contano come file. Una cartella illeggibile si salta.
void visita(const fs::path& cartella, std::vector<fs::path>& candidati) {
    std::error_code ec;
    fs::directory_iterator it(cartella, ec);
    if (ec) return;
    std::vector<fs::path> sottocartelle;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& voce = *it;
        std::error_code ec_tipo;
        const fs::file_status tipo = voce.symlink_status(ec_tipo);
        if (fs::is_symlink(tipo)) {
            if (fs::is_directory(voce.status(ec_tipo))) continue;
        } else if (fs::is_directory(tipo)) {
            sottocartelle.push_back(voce.path());
            continue;
        }
        if (_e_candidato(voce.path().filename().string())) candidati.push_back(voce.path());
    }
    for (const fs::path& sotto : sottocartelle) visita(sotto, candidati);
}

// Apre la foto dal contenuto con libvips (legge solo l'intestazione, non i
// pixel) e ne legge i metadati finché è aperta. Solo i file regolari si aprono:
// una FIFO o un dispositivo con un nome da foto bloccherebbe la lettura.
mappa_exif apri_e_leggi_metadati(const fs::path& percorso) {
    std::error_code ec;
    const fs::file_status stato = fs::status(percorso, ec);
    if (ec) throw std::runtime_error(percorso.filename().string() + ": " + ec.message());
    if (!fs::is_regular_file(stato))
        throw std::runtime_error(percorso.filename().string() + ": non è un file regolare");
    const vips::VImage foto = vips::VImage::new_from_file(
        percorso.string().c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    return _leggi_exif(percorso);
}

}  // namespace

bool _e_candidato(const std::string& nome_file) {
    const auto punto = nome_file.rfind('.');
    if (punto == std::string::npos) return false;
    if (nome_file.find_first_not_of('.') >= punto) return false;
    std::string estensione = nome_file.substr(punto);
    for (char& c : estensione)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ESTENSIONI_SUPPORTATE.count(estensione) > 0;
}

std::vector<fs::path> _file_da_esaminare(const fs::path& cartella) {
    std::vector<fs::path> candidati;
    visita(cartella, candidati);
    return candidati;
}

risultato_analisi analizza_cartella(const fs::path& cartella, const callback_progresso& progresso) {
    const std::vector<fs::path> file = _file_da_esaminare(cartella);
    risultato_analisi risultato;
    for (std::size_t i = 0; i < file.size(); ++i) {
        ++risultato.totale_foto;
        const std::string nome_file = file[i].filename().string();
        if (progresso) progresso(i + 1, file.size(), nome_file);
        try {
            const mappa_exif exif = apri_e_leggi_metadati(file[i]);
            const auto posizione = _estrai_lat_lon(exif);
            if (!posizione) {
                ++risultato.senza_gps;
                continue;
            }
            data_foto data = _estrai_data(exif);
            std::string miniatura = _crea_miniatura_base64(file[i]);
            geo_paesi::paese_trovato paese = geo_paesi::trova_paese(posizione->first, posizione->second);
            risultato.punti.push_back({posizione->first, posizione->second, nome_file,
                                       std::move(data.data), data.data_dt, std::move(miniatura),
                                       std::move(paese.cc), std::move(paese.nome)});
        } catch (const std::exception& e) {
            risultato.errori.emplace_back(nome_file, e.what());
        }
    }
    statistiche::calcola_statistiche(risultato);
    return risultato;
}

}  // namespace globoscatti::analisi

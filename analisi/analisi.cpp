#include "analisi/analisi.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <vips/vips8>

#if defined(_WIN32)
#include <cstdio>
#else
#include <sys/resource.h>
#endif

#include "analisi/bilancio_memoria.hpp"
#include "analisi/costo_decodifica.hpp"
#include "analisi/deposito_anteprime.hpp"
#include "analisi/foto_aperta.hpp"
#include "analisi/gruppo_lavoro.hpp"
#include "analisi/metadati.hpp"
#include "analisi/miniature.hpp"
#include "analisi/versione_esame.hpp"
#include "cache_esami/cache_esami.hpp"
#include "cache_esami/identita_file.hpp"
#include "geo_paesi/paesi.hpp"
#include "statistiche/viaggi.hpp"
#include "testo/ascii.hpp"
#include "testo/percorso.hpp"

namespace globoscatti::analisi {

using testo::testo_utf8;
namespace fs = std::filesystem;
namespace {

// Una cartella di anteprime scritta dal programma: ha il suo segno.
bool anteprime_del_programma(const fs::path& cartella) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(cartella / NOME_SEGNO_ANTEPRIME, ec));
}

// Visita in profondità: prima i file della cartella nell'ordine dell'elenco,
// poi ogni sottocartella per intero. I link a cartelle non si seguono; gli altri
// link, anche rotti, contano come file. Una cartella illeggibile si salta, e
// così una cartella di anteprime scritta dal programma.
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
            if (!anteprime_del_programma(voce.path())) sottocartelle.push_back(voce.path());
            continue;
        }
        if (_e_candidato(testo_utf8(voce.path().filename()))) candidati.push_back(voce.path());
    }
    for (const fs::path& sotto : sottocartelle) visita(sotto, candidati);
}

// I metadati dall'intestazione della foto aperta. Con un bilancio la lettura
// aspetta che la sua stima ci stia.
mappa_exif leggi_metadati(const foto_aperta& foto, bilancio_memoria* bilancio) {
    const auto memoria = chiedi_memoria(bilancio, _costo_metadati(foto.testata, foto.file));
    return _leggi_exif(foto.testata, foto.file);
}

// Ciò che l'esame di un file dà prima della ricerca del paese.
struct esito_file {
    std::optional<std::string> errore;  // il messaggio, se l'esame è fallito
    std::optional<std::pair<double, double>> posizione;
    data_foto data;
    std::string miniatura;  // il JPEG, finché non va nel deposito
    // Per la cache: il percorso assoluto, l'identità del file prima e dopo
    // l'esame (l'esito si ricorda solo se è la stessa) e se l'esito viene da lì.
    fs::path assoluto;
    std::optional<cache_esami::identita_file> identita_prima;
    std::optional<cache_esami::identita_file> identita_dopo;
    bool ricordato = false;
};

// Il lavoro che dipende solo dal file: apertura, metadati, posizione, data e,
// per una foto con posizione, miniatura. Può girare su qualunque thread.
// La foto si apre una volta sola (dal contenuto, solo se è un file regolare:
// una FIFO con un nome da foto bloccherebbe la lettura) e la sua intestazione
// serve sia ai metadati sia alla miniatura: ogni lettura d'intestazione di
// libvips costa decine di campi di metadati, e con molti thread quel lavoro si
// contende i lock globali di GLib.
// Il buffer degli errori di libvips è uno per processo e nessuno lo svuota: lo
// svuotiamo prima e dopo ogni file, così il messaggio è solo di questo file.
esito_file esamina(const fs::path& percorso, bilancio_memoria* bilancio = nullptr) {
    esito_file esito;
    vips_error_clear();
    try {
        foto_aperta foto(percorso);
        const mappa_exif exif = leggi_metadati(foto, bilancio);
        esito.posizione = _estrai_lat_lon(exif);
        if (!esito.posizione) return esito;
        esito.data = _estrai_data(exif);
        esito.miniatura = _crea_miniatura(foto, LATO_MINIATURA, bilancio);
    } catch (const std::exception& e) {
        esito.errore = e.what();
        vips_error_clear();
    }
    return esito;
}

// Sul thread del chiamante, prima dell'esame: se la cache ricorda il file con
// la stessa identità, l'esito viene da lì e il file non si apre.
struct candidato {
    fs::path percorso;
    fs::path assoluto;
    std::optional<cache_esami::identita_file> identita;
    std::optional<cache_esami::esito_ricordato> ricordato;
};

candidato prepara(cache_esami::cache_esami* cache, const fs::path& percorso) {
    candidato c{percorso, {}, {}, {}};
    if (!cache || !cache->attiva()) return c;
    std::error_code ec;
    c.assoluto = fs::absolute(percorso, ec);
    if (ec) return c;
    c.identita = cache_esami::leggi_identita(percorso);
    if (c.identita) c.ricordato = cache->cerca(c.assoluto, *c.identita);
    return c;
}

// L'esito del candidato, ricordato o dall'esame (con il bilancio di memoria,
// se c'è). Può girare su qualunque thread.
esito_file lavora(candidato c, bilancio_memoria* bilancio = nullptr) {
    esito_file esito;
    if (c.ricordato) {
        esito.ricordato = true;
        esito.posizione = c.ricordato->posizione;
        esito.data = {c.ricordato->data_dt, std::move(c.ricordato->data)};
        esito.miniatura = std::move(c.ricordato->miniatura);
        return esito;
    }
    esito = esamina(c.percorso, bilancio);
    if (c.identita && !esito.errore) {
        esito.assoluto = std::move(c.assoluto);
        esito.identita_prima = c.identita;
        esito.identita_dopo = cache_esami::leggi_identita(c.percorso);
    }
    return esito;
}

// Sul thread del chiamante: un esame riuscito su un file rimasto lo stesso
// durante l'esame si ricorda. I fallimenti non si ricordano mai.
void ricorda(cache_esami::cache_esami* cache, esito_file& esito) {
    if (!cache || esito.ricordato || esito.errore || !esito.identita_prima ||
        esito.identita_prima != esito.identita_dopo)
        return;
    cache->ricorda(esito.assoluto, *esito.identita_prima,
                   {esito.posizione, esito.data.data_dt, esito.data.data, esito.miniatura});
}

// Conclude l'esame sul thread del chiamante, nell'ordine dei candidati: il paese
// (il primo cerca carica i confini), l'anteprima nel deposito, poi il record o
// l'errore. Vero se l'esame del file era fallito.
bool registra(risultato_analisi& risultato, const fs::path& percorso, esito_file esito) {
    std::string nome_file = testo_utf8(percorso.filename());
    if (esito.errore) {
        risultato.errori.emplace_back(std::move(nome_file), std::move(*esito.errore));
        return true;
    }
    if (!esito.posizione) {
        ++risultato.senza_gps;
        return false;
    }
    try {
        const auto [lat, lon] = *esito.posizione;
        geo_paesi::paese_trovato paese = geo_paesi::trova_paese(lat, lon);
        const anteprima miniatura = risultato.anteprime->aggiungi(esito.miniatura);
        // Senza cartella corrente il file resta senza percorso, non senza record.
        std::error_code senza_cartella;
        const fs::path assoluto = fs::absolute(percorso, senza_cartella).lexically_normal();
        risultato.punti.push_back({lat, lon, nome_file, std::move(esito.data.data), esito.data.data_dt,
                                   miniatura, std::move(paese.cc), std::move(paese.nome),
                                   senza_cartella ? fs::path() : assoluto});
    } catch (const std::exception& e) {
        risultato.errori.emplace_back(std::move(nome_file), e.what());
    }
    return false;
}

void avvisa(const callback_progresso& progresso, std::size_t i, const std::vector<fs::path>& file) {
    if (progresso) progresso(i + 1, file.size(), testo_utf8(file[i].filename()));
}

void esamina_uno_alla_volta(const std::vector<fs::path>& file, const callback_progresso& progresso,
                            cache_esami::cache_esami* cache, risultato_analisi& risultato) {
    for (std::size_t i = 0; i < file.size(); ++i) {
        ++risultato.totale_foto;
        avvisa(progresso, i, file);
        esito_file esito = lavora(prepara(cache, file[i]));
        ricorda(cache, esito);
        registra(risultato, file[i], std::move(esito));
    }
}

// Gli esami si sovrappongono su un gruppo di thread; avanzamento, paesi, record
// ed errori restano sul thread del chiamante e nell'ordine dei candidati. Al più
// FILE_PER_THREAD file per thread sono in corso o in attesa di essere registrati.
// Un'eccezione della callback distrugge il gruppo, che scarta i lavori non
// iniziati e aspetta quelli in corso. Lettura dei metadati e decodifica entrano
// in un bilancio di memoria comune: un file che costa molto aspetta che ci
// stia, e se serve gira da solo.
//
// Con più file che falliscono insieme i messaggi di libvips si mescolano nel
// suo buffer comune: a gruppo fermo i file falliti si riesaminano uno alla
// volta, per avere lo stesso messaggio dell'esame uno alla volta. Vale l'esito
// del nuovo esame: un file fallito solo in parallelo (per esempio per troppi
// file aperti insieme) diventa il suo record, al suo posto fra gli altri.
//
// La finestra è ampia perché il lavoro sul thread del chiamante (il primo
// paese carica i confini, la cache e il deposito scrivono) non lasci i thread
// senza foto da esaminare, soprattutto su una macchina carica dove quel thread
// ha poca CPU. In attesa c'è solo l'esito di un file, con l'anteprima già
// piccola: la memoria della decodifica dipende dai thread, non dalla finestra.
constexpr std::size_t FILE_PER_THREAD = 16;

struct fallito {
    std::size_t voce;  // in risultato.errori
    std::size_t file;
};

void riesamina(const std::vector<fs::path>& file, const std::vector<fallito>& falliti,
               std::vector<std::size_t>& file_dei_punti, risultato_analisi& risultato) {
    std::vector<std::size_t> da_togliere;
    for (const auto& [voce, i] : falliti) {
        risultato_analisi solo;
        solo.anteprime = risultato.anteprime;
        registra(solo, file[i], esamina(file[i]));
        if (!solo.errori.empty()) {
            risultato.errori[voce].second = std::move(solo.errori.front().second);
            continue;
        }
        da_togliere.push_back(voce);
        risultato.senza_gps += solo.senza_gps;
        if (solo.punti.empty()) continue;
        const auto dove = std::lower_bound(file_dei_punti.begin(), file_dei_punti.end(), i);
        risultato.punti.insert(risultato.punti.begin() + (dove - file_dei_punti.begin()),
                               std::move(solo.punti.front()));
        file_dei_punti.insert(dove, i);
    }
    for (auto it = da_togliere.rbegin(); it != da_togliere.rend(); ++it)
        risultato.errori.erase(risultato.errori.begin() + static_cast<std::ptrdiff_t>(*it));
}

void esamina_in_parallelo(const std::vector<fs::path>& file, const callback_progresso& progresso,
                          std::size_t numero_thread, cache_esami::cache_esami* cache,
                          risultato_analisi& risultato) {
    // Prima del gruppo, così dura più dei suoi thread.
    bilancio_memoria bilancio(bilancio_predefinito());
    gruppo_lavoro gruppo(numero_thread);
    std::deque<std::future<esito_file>> in_corso;
    std::size_t da_registrare = 0;
    std::vector<fallito> falliti;
    std::vector<std::size_t> file_dei_punti;  // il candidato di ogni record
    auto registra_il_primo = [&] {
        const std::size_t i = da_registrare++;
        esito_file esito = in_corso.front().get();
        ricorda(cache, esito);
        if (registra(risultato, file[i], std::move(esito)))
            falliti.push_back({risultato.errori.size() - 1, i});
        if (file_dei_punti.size() < risultato.punti.size()) file_dei_punti.push_back(i);
        in_corso.pop_front();
    };
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (in_corso.size() >= FILE_PER_THREAD * numero_thread) registra_il_primo();
        ++risultato.totale_foto;
        avvisa(progresso, i, file);
        auto compito = std::make_shared<std::packaged_task<esito_file()>>(
            [c = prepara(cache, file[i]), &bilancio]() mutable { return lavora(std::move(c), &bilancio); });
        in_corso.push_back(compito->get_future());
        gruppo.affida([compito] { (*compito)(); });
        while (!in_corso.empty() &&
               in_corso.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            registra_il_primo();
    }
    while (!in_corso.empty()) registra_il_primo();
    riesamina(file, falliti, file_dei_punti, risultato);
}

// Quanti file il processo può tenere aperti insieme.
std::uint64_t limite_descrittori() {
#if defined(_WIN32)
    return static_cast<std::uint64_t>(_getmaxstdio());
#else
    struct rlimit limite {};
    if (::getrlimit(RLIMIT_NOFILE, &limite) != 0 || limite.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(limite.rlim_cur);
#endif
}

}  // namespace

bool _e_candidato(const std::string& nome_file) {
    const auto punto = nome_file.rfind('.');
    if (punto == std::string::npos) return false;
    if (nome_file.find_first_not_of('.') >= punto) return false;
    std::string estensione = nome_file.substr(punto);
    for (char& c : estensione) c = testo::minuscola_ascii(c);
    return ESTENSIONI_SUPPORTATE.count(estensione) > 0;
}

std::vector<fs::path> _file_da_esaminare(const fs::path& cartella) {
    std::vector<fs::path> candidati;
    visita(cartella, candidati);
    return candidati;
}

std::size_t _thread_per_descrittori(std::uint64_t limite) {
    if (limite <= RISERVA_DESCRITTORI) return 1;
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, (limite - RISERVA_DESCRITTORI) / DESCRITTORI_PER_ESAME));
}

risultato_analisi analizza_cartella(const fs::path& cartella, const callback_progresso& progresso,
                                    std::size_t numero_thread,
                                    const std::optional<fs::path>& cartella_cache) {
    const std::vector<fs::path> file = _file_da_esaminare(cartella);
    if (numero_thread == 0) numero_thread = std::max(1u, std::thread::hardware_concurrency());
    numero_thread = std::min({numero_thread, file.size(), _thread_per_descrittori(limite_descrittori())});
    std::optional<cache_esami::cache_esami> cache;
    if (cartella_cache) cache.emplace(*cartella_cache, cache_esami::regole_cache{versione_esame()});
    cache_esami::cache_esami* c = cache ? &*cache : nullptr;
    risultato_analisi risultato;
    risultato.anteprime = std::make_shared<deposito_anteprime>();
    if (numero_thread <= 1)
        esamina_uno_alla_volta(file, progresso, c, risultato);
    else
        esamina_in_parallelo(file, progresso, numero_thread, c, risultato);
    if (cache) {
        std::vector<fs::path> assoluti;
        assoluti.reserve(file.size());
        std::error_code ec;
        for (const fs::path& p : file) assoluti.push_back(fs::absolute(p, ec));
        cache->dimentica_assenti(fs::absolute(cartella, ec), assoluti);
        cache->concludi();
    }
    statistiche::calcola_statistiche(risultato);
    return risultato;
}

}  // namespace globoscatti::analisi
